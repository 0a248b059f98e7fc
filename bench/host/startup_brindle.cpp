// The real desktop shell on a one-page table; exits as soon as the page reports the answer to
// its first bridge call. Timed from outside (hyperfine), against startup_bare.
#include <unistd.h>

#include <filesystem>

#include "app/app_config.h"
#include "commands/shell_commands.h"
#include "log/log.h"
#include "shell/desktop_shell.h"

namespace {

class ExitOnAnswer : public brindle::bridge::EventSink {
 public:
  std::string label() const override { return "bench"; }
  void deliver(const std::string& event, const nlohmann::json&) override {
    if (event == "bench:answered") _exit(0);
  }
};

}  // namespace

int main() {
  using namespace brindle;
  const auto dir = std::filesystem::temp_directory_path() / "brindle-bench-startup";
  log::init({.dir = dir / "logs", .to_stdout = false});
  host::AppConfig config = host::build_app_config_on_context_thread(assets::embedded_table());
  bridge::CoreRuntime core(config.permissions);
  host::DesktopShell shell(core, config, {dir, false});
  host::register_shell_commands(core, {&shell, {}});
  core.start();
  auto sink = std::make_shared<ExitOnAnswer>();
  core.post([&core, sink] { core.events().attach(sink); });
  return shell.run();
}
