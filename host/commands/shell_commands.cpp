#include "commands/shell_commands.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdlib>
#include <filesystem>

#include "brindle_config.h"
#include "bridge/error.h"
#include "commands/path_commands.h"
#include "updater/updater.h"

namespace brindle::host {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using bridge::Args;
using bridge::CallContext;

[[noreturn]] void unsupported(const std::string& command) {
  throw Error(codes::kUnsupported, command + " is not supported on this platform");
}

// Runs f on the UI thread and resumes the awaiting coroutine on the core thread with its result.
// A plain function returning the awaitable (not a coroutine itself), so no temporaries live in
// a coroutine frame: g++ 12 destroys some of those twice.
asio::awaitable<json> on_ui(WindowHost& host, asio::any_io_executor core, std::function<json()> f) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, json)>(
      [&host, core](auto handler, std::function<json()> work) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        host.run_on_ui([work = std::move(work), shared, core] {
          std::exception_ptr error;
          json result;
          try {
            result = work();
          } catch (...) {
            error = std::current_exception();
          }
          asio::post(core, [shared, error, result = std::move(result)]() mutable { (*shared)(error, std::move(result)); });
        });
      },
      asio::use_awaitable, std::move(f));
}

const char* const kWindowCommands[] = {
    "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
    "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title"};
const char* const kWebviewCommands[] = {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                        "webview_size"};
// The desktop's save dialog: saveFile {defaultName, contents (text) or data (base64)} answers the
// chosen path, or null when the user cancelled; the file is written only where the user chose.
// Serve mode has no dialog (a browser downloads instead).
const char* const kDialogCommands[] = {"saveFile"};
const char* const kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
const char* const kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
    "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
    "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"};
const char* const kTrayCommands[] = {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                     "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
                                     "set_tooltip", "set_visible"};

// The packages of this build that the downloads folder holds: [{file, size}], in the build's
// order; none without a folder (the window, or a server that offers no downloads).
json available_downloads(const std::string& downloads_dir) {
  json out = json::array();
  if (downloads_dir.empty()) return out;
  for (const auto& entry : json::parse(config::kDownloadPackagesJson)) {
    const std::string file = entry.get<std::string>();
    std::error_code ec;
    const auto path = std::filesystem::path(downloads_dir) / file;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) continue;
    out.push_back({{"file", file}, {"size", size}});
  }
  return out;
}

void register_app(bridge::CoreRuntime& core, WindowHost* window_host, const std::string& downloads_dir) {
  auto& r = core.registry();
  r.add_sync("plugin:app|downloads", [downloads_dir](auto&, auto&) { return available_downloads(downloads_dir); });
  r.add_sync("plugin:app|version", [](auto&, auto&) { return json(config::kVersion); });
  r.add_sync("plugin:app|name", [](auto&, auto&) { return json(config::kProductName); });
  r.add_sync("plugin:app|identifier", [](auto&, auto&) { return json(config::kIdentifier); });
  // Not installed from a platform package: no bundle type to report.
  r.add_sync("plugin:app|bundle_type", [](auto&, auto&) { return json(nullptr); });
  r.add_sync("plugin:app|framework_version", [window_host](auto&, auto&) {
    return json(window_host ? window_host->engine_version() : std::string("brindle serve ") + std::string(config::kVersion));
  });
  // Application-level listeners (platform back-button and the like): accepted, nothing on
  // this platform ever fires them.
  r.add_sync("plugin:app|register_listener", [&core](const CallContext& ctx, const Args& a) {
    const std::string event = a.string("event");
    return json(core.events().listen(ctx.sink, "app:" + event));
  });
  r.add_sync("plugin:app|remove_listener", [&core](const CallContext&, const Args& a) {
    core.events().unlisten(a.integer("id"));
    return json(nullptr);
  });
}

void register_event(bridge::CoreRuntime& core) {
  auto& r = core.registry();
  auto event_name = [](const Args& a) {
    std::string event = a.string("event");
    if (!bridge::EventHub::valid_name(event))
      a.fail("event", "must be made of letters, digits, \"-\", \"/\", \":\" and \"_\"");
    return event;
  };
  r.add_sync("plugin:event|listen", [&core, event_name](const CallContext& ctx, const Args& a) {
    const std::string event = event_name(a);
    return json{{"id", core.events().listen(ctx.sink, event)}};
  });
  r.add_sync("plugin:event|unlisten", [&core, event_name](const CallContext&, const Args& a) {
    event_name(a);
    core.events().unlisten(a.integer("eventId"));
    return json(nullptr);
  });
  r.add_sync("plugin:event|emit", [&core, event_name](const CallContext&, const Args& a) {
    core.events().emit(event_name(a), a.has("payload") ? a.raw().at("payload") : json(nullptr));
    return json(nullptr);
  });
  r.add_sync("plugin:event|emit_to", [&core, event_name](const CallContext&, const Args& a) {
    const std::string target = a.string("target");
    core.events().emit_to(target, event_name(a), a.has("payload") ? a.raw().at("payload") : json(nullptr));
    return json(nullptr);
  });
}

void register_window_queries(bridge::CoreRuntime& core, WindowHost* window_host) {
  auto add_group = [&](const char* group, auto& commands) {
    for (const char* command : commands) {
      const std::string name = std::string("plugin:") + group + "|" + command;
      core.registry().add(name, [window_host, group, command, name](const CallContext&, const Args& a) -> asio::awaitable<json> {
        if (!window_host) unsupported(name);
        // Named locals only around co_await: g++ 12 destroys some coroutine temporaries twice.
        std::function<json()> work = [window_host, group, command, args = a.raw()] {
          return window_host->query(group, command, args);
        };
        auto executor = co_await asio::this_coro::executor;
        json answer = co_await on_ui(*window_host, executor, std::move(work));
        co_return answer;
      });
    }
  };
  add_group("window", kWindowCommands);
  add_group("webview", kWebviewCommands);
  add_group("dialog", kDialogCommands);
}

void register_unsupported(bridge::CoreRuntime& core, const char* group, auto& commands) {
  for (const char* command : commands) {
    const std::string name = std::string("plugin:") + group + "|" + command;
    core.registry().add_sync(name, [name](auto&, auto&) -> json { unsupported(name); });
  }
}

}  // namespace

void register_shell_commands(bridge::CoreRuntime& core, ShellServices services) {
  register_app(core, services.window_host, services.downloads_dir);
  register_event(core);
  register_path_commands(core.registry());
  register_window_queries(core, services.window_host);
  register_unsupported(core, "image", kImageCommands);
  register_unsupported(core, "menu", kMenuCommands);
  register_unsupported(core, "tray", kTrayCommands);
  // No command of this platform hands out resources yet, so there is never one to close.
  core.registry().add_sync("plugin:resources|close", [](auto&, const Args& a) -> json {
    throw Error(codes::kNotFound, "Resource " + std::to_string(a.integer("rid")) + " not found");
  });
  updater::UpdaterOptions updates;
  updates.available = services.updates_available;
  updates.endpoints = std::move(services.update_endpoints);
  updates.pubkey = std::move(services.update_pubkey);
  updates.ca_file = std::move(services.update_ca_file);
  updates.current_version = std::string(config::kVersion);
  updates.window_host = services.window_host;
  updates.settings = services.settings;
  updater::register_updater_commands(core, std::move(updates));
}

}  // namespace brindle::host
