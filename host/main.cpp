// brindle            open the desktop window
// brindle serve [--port N]   serve the same pages and bridge to a browser on 127.0.0.1
// brindle --automation       desktop window that a WebDriver may drive (tests)
#include <spdlog/spdlog.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "accounts/accounts_commands.h"
#include "app/install.h"
#include "app/app_config.h"
#include "app/content_policy.h"
#include "commands/shell_commands.h"
#include "log/log.h"
#include "serve/serve_server.h"
#include "shell/desktop_notifier.h"
#include "shell/desktop_shell.h"
#include "store/data_dir.h"
#include "store/store_services.h"
#include "updater/updater.h"
#include "brindle_config.h"

namespace {

struct CommandLine {
  bool serve = false;
  bool automation = false;
  int port = 1420;
};

CommandLine parse(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "serve") cl.serve = true;
    else if (arg == "--automation") cl.automation = true;
    else if (arg == "--port" && i + 1 < argc) {
      const std::string value = argv[++i];
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) throw std::runtime_error("--port needs a port number, got " + value);
      cl.port = static_cast<int>(port);
    } else {
      throw std::runtime_error("unknown argument: " + arg + " (usage: brindle [serve [--port N]] [--automation])");
    }
  }
  return cl;
}

// A window opened for a WebDriver may be pointed at a test's own update feed, release key and
// certificate authority (BRINDLE_AUTOMATION_UPDATE_FEED, _PUBKEY, _CA_FILE), so that a test can
// take the updates card through a real check and download. A normal start never reads them, and
// the administrator half of an update (install-update) checks against the built-in key alone.
void use_automation_update_feed(brindle::host::ShellServices& services) {
  const auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  const std::string feed = env("BRINDLE_AUTOMATION_UPDATE_FEED");
  if (feed.empty()) return;
  if (!feed.starts_with("https://")) throw std::runtime_error("BRINDLE_AUTOMATION_UPDATE_FEED must be an https address");
  services.update_endpoints = {feed};
  services.update_pubkey = env("BRINDLE_AUTOMATION_UPDATE_PUBKEY");
  services.update_ca_file = env("BRINDLE_AUTOMATION_UPDATE_CA_FILE");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brindle;
  CommandLine cl;
  try {
    cl = parse(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  // A window opened for a WebDriver belongs to it: when the driver goes, so does the window,
  // even if the driver never got to close its session.
  if (cl.automation) prctl(PR_SET_PDEATHSIG, SIGTERM);

  // The administrator half of an update (run through pkexec): no window, no core.
  if (argc > 1 && std::string(argv[1]) == "install-update")
    return updater::run_install_helper({argv + 2, argv + argc}, std::string(config::kUpdatePubkey),
                                       std::string(config::kVersion));
  log::init();
  // The updater's commands are registered with the shell's own groups below.
  host::AppConfig config = host::build_app_config_on_context_thread(assets::embedded_table());
  bridge::CoreRuntime core(config.permissions);

  try {
    // The backend, auth and AI clients, the settings file and the sync queue, shared by every store.
    const std::string platform = cl.serve ? "web" : "desktop";
    store::StoreServicesOptions store_options;
    store_options.platform = platform;
    store_options.data_dir = store::data_dir();
    store_options.client = store::client_options_from_config(platform);
    store_options.ai = store::ai_options_from_config(store_options.client);
    store_options.emit = [&core](const std::string& event, const nlohmann::json& payload) { core.events().emit(event, payload); };
    store::StoreServices services(core.context(), std::move(store_options));
    // Login history and the audit trail, over the same clients.
    accounts::AccountsServices accounts_services(core.context(), services);
    // Every command group of the core, and its stores, built on the core thread at their first call.
    // The desktop shows reminders and the end of Pomodoro phases through its notification service.
    app::InstallOptions install_options;
    if (!cl.serve) {
      install_options.notify = [notifier = std::make_shared<host::DesktopNotifier>()](const nlohmann::json& n) {
        return notifier->show(n);
      };
    }
    app::install(core, services, accounts_services, std::move(install_options));
    // The desktop is where a confirmation link opened in the browser must bring the user back.
    if (!cl.serve) accounts_services.listen_for_callbacks(accounts::callback_port_from_env());
    // The core thread uses the services until it stops, so it stops before they go; the command
    // handlers (and the stores they hold) go with it, while the services they borrow still live.
    struct StopCore {
      bridge::CoreRuntime& core;
      ~StopCore() {
        core.stop();
        core.registry().clear();
      }
    } stop_core{core};

    if (cl.serve) {
      // The release packages the landing page's download buttons lead to, when this server offers them.
      const char* downloads = std::getenv("BRINDLE_DOWNLOADS_DIR");
      host::register_shell_commands(core, {nullptr, config.update_endpoints, config.update_pubkey, {}, false, nullptr,
                                           downloads ? downloads : ""});
      core.start();
      serve::ServeOptions serve_options;
      serve_options.port = static_cast<uint16_t>(cl.port);
      serve_options.downloads_dir = downloads ? downloads : "";
      serve_options.policy_sources = host::policy_sources_from_config();
      serve::ServeServer server(core, config.assets, std::move(serve_options));
      const uint16_t port = server.start();
      server.stop_on_termination_signals();
      // Only the person who started the server sees the access address: it goes to standard
      // output alone, never to the log.
      std::cout << "Ouvrez Brindle à cette adresse (valable une seule fois) : " << server.access_address() << std::endl;
      std::cout << "Serving Brindle at http://127.0.0.1:" << port << "/" << std::endl;
      spdlog::info("serving on 127.0.0.1:{}", port);
      server.wait();
      return 0;
    }
    host::DesktopShell shell(core, config, {store::data_dir(), cl.automation});
    host::ShellServices shell_services{&shell, config.update_endpoints, config.update_pubkey, {}, true, &services.settings()};
    if (cl.automation) use_automation_update_feed(shell_services);
    host::register_shell_commands(core, std::move(shell_services));
    core.start();
    return shell.run();
  } catch (const std::exception& e) {
    spdlog::critical("error while running the application: {}", e.what());
    std::cerr << "error while running the application: " << e.what() << std::endl;
    std::abort();
  }
}
