// Registers the shell's own command groups on the bridge: app, event, path, window, webview,
// image, menu, tray, resources, updater and dialog (saveFile). Commands that this platform cannot carry out are
// registered too and answer a clear "not supported on this platform" error.
#pragma once

#include <string>
#include <vector>

#include "bridge/core_runtime.h"
#include "commands/window_host.h"
#include "store/settings.h"

namespace brindle::host {

struct ShellServices {
  WindowHost* window_host = nullptr;          // null in serve mode
  std::vector<std::string> update_endpoints;  // the updater's feed addresses
  std::string update_pubkey;                  // the minisign key releases are checked against
  std::string update_ca_file;                 // when set, the only authorities the feeds are trusted by
  bool updates_available = true;              // false outside the desktop window
  store::Settings* settings = nullptr;        // where the automatic check keeps its time
  std::string downloads_dir;                  // serve mode: the folder of the packages offered for download
};

void register_shell_commands(bridge::CoreRuntime& core, ShellServices services);

}  // namespace brindle::host
