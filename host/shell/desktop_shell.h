// DesktopShell: the native window (GTK 3 + WebKitGTK 4.1 on Linux). Serves the asset table
// under the app scheme brindle://localhost/, injects window.__BRINDLE__ and carries bridge
// calls and core events between the page and the core. UI thread only, except run_on_ui().
#pragma once

#include <filesystem>
#include <memory>

#include "app/app_config.h"
#include "bridge/core_runtime.h"
#include "commands/window_host.h"

namespace brindle::host {

struct DesktopOptions {
  std::filesystem::path data_dir;  // persistent web-view storage lives under it
  bool automation = false;         // let a WebDriver (WebKitWebDriver) drive the window
};

class DesktopShell : public WindowHost {
 public:
  DesktopShell(bridge::CoreRuntime& core, const AppConfig& config, DesktopOptions options);
  ~DesktopShell() override;

  // Initialises GTK, opens the window on the start page and runs the event loop until the
  // window closes. Returns the process exit status; throws std::runtime_error when there is
  // no display to open a window on.
  int run();

  void run_on_ui(std::function<void()> work) override;
  nlohmann::json query(std::string_view group, std::string_view command, const nlohmann::json& args) override;
  std::string engine_version() const override;
  void quit() override;

  static constexpr const char* kScheme = "brindle";
  static constexpr const char* kOrigin = "brindle://localhost";

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brindle::host
