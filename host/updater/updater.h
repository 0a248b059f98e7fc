// The update facility: the `updater` command group (check, download, install,
// download_and_install; the automatic check and its switch) and the `process|restart` command
// that starts the installed version.
//
// Thread rule: the commands run on the core thread; the feed request, the download and the
// installation run on the updater's own worker threads, so the core never waits on them.
//
// What holds whatever the caller does:
// - feeds and downloads are fetched over https only (redirects too);
// - downloaded bytes are checked against the built-in minisign public key when the download ends
//   and again, on the very bytes being written, when they are installed; without a key, nothing
//   is downloaded;
// - a release is taken only when its signature names the version and platform the feed offered
//   (release_feed.h) and that version is newer than the running one: no feed can roll the
//   application back, nor hand it another platform's release;
// - a download is written into a folder made fresh for it that only this user may enter, and the
//   folder is removed once the download is installed, refused or left unused;
// - installation takes plain files and folders only, inside the install folder, and swaps the
//   whole new version in with one rename, so a failure at any step leaves the old one in place.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/core_runtime.h"
#include "store/settings.h"
#include "updater/bundle_install.h"

namespace brindle::host {
class WindowHost;
}

namespace brindle::updater {

// The platform key of this build's release bundle in the feed and in its signature.
inline constexpr const char* kBundleTarget = "linux-x86_64";

struct UpdaterOptions {
  // False outside the desktop window: every command then answers that updates are unavailable.
  bool available = true;
  std::vector<std::string> endpoints;  // feed addresses, https only
  std::string pubkey;                  // minisign public key (build setting)
  std::string current_version;         // the running version
  std::string target = kBundleTarget;  // platform key in the feed; AppImage installs add "-appimage"
  // Where the release goes; unset: the installation this process runs from (none in a build folder).
  std::optional<InstallTarget> install_target;
  std::string ca_file;                       // when set, the only authorities trusted for https (tests)
  // Where each download gets its own private folder; default: the system's temporary folder.
  std::filesystem::path download_dir;
  host::WindowHost* window_host = nullptr;   // for a restart, null in serve mode
  // "brindle-update-last-check" and "brindle-auto-update" live here (core thread); without it the
  // automatic check never runs and the switch reads off.
  store::Settings* settings = nullptr;
  std::function<int64_t()> now_ms;           // milliseconds since 1970; default the system clock
};

// The automatic check runs at most once in this period.
inline constexpr int64_t kAutoCheckIntervalMs = 21'600'000;

void register_updater_commands(bridge::CoreRuntime& core, UpdaterOptions options);

// `brindle install-update --archive FILE --signature FILE`, run as administrator through pkexec
// when the install folder is not the user's: checks the signature against the built-in key
// (never one given on the command line), requires it to name a bundle release newer than
// `current_version` (the running one), and installs into the folder this executable belongs
// to. Returns the process status.
int run_install_helper(const std::vector<std::string>& args, const std::string& pubkey, const std::string& current_version);

inline constexpr const char* kUnavailable = "Updates are only available in the desktop application.";

}  // namespace brindle::updater
