// WindowHost: what the shell's window and web-view commands need from a real window. The
// desktop shell implements it; serve mode has none, and those commands answer "not supported".
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace brindle::host {

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Queues `work` on the UI thread (any thread may call).
  virtual void run_on_ui(std::function<void()> work) = 0;

  // UI thread. Answers a "window" or "webview" group command by its short name
  // ("inner_size"), with its argument object. Throws brindle::Error for bad arguments.
  virtual nlohmann::json query(std::string_view group, std::string_view command, const nlohmann::json& args) = 0;

  // Version of the window shell's engine, e.g. "WebKitGTK 2.50.6".
  virtual std::string engine_version() const = 0;

  // Closes the window, which ends the process (any thread may call).
  virtual void quit() = 0;
};

}  // namespace brindle::host
