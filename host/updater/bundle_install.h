// Putting a verified release archive in place of the running application.
//
// Two kinds of installation exist on Linux: a bundle folder (the .deb's /opt/brindle, or an
// unpacked release archive) recognised by its `brindle-bundle.json` beside `bin/`, and a single
// AppImage file (named by $APPIMAGE when it runs). Either is replaced in one rename on the same
// file system, so the old version keeps working until the new one is complete, and stays when
// anything before that rename fails.
//
// Archives are gzip-compressed tar files. Only regular files and folders are taken; an entry
// that is a link, a device, an absolute path or a path with ".." refuses the whole archive.
// Callers pass only bytes whose signature was verified; this file does not check signatures.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindle::updater {

struct InstallTarget {
  enum class Kind { kBundle, kAppImage };
  Kind kind = Kind::kBundle;
  std::filesystem::path path;  // the bundle folder, or the AppImage file
};

inline constexpr const char* kBundleMarker = "brindle-bundle.json";

// Where the running application is installed, or nullopt when it runs from elsewhere (a build
// folder), where nothing may be replaced.
std::optional<InstallTarget> detect_install_target();

// Replaces `target` with the contents of `archive`. Throws std::runtime_error with the reason when
// the archive is refused or the files cannot be written; `target` is then unchanged.
void install_archive(std::string_view archive, const InstallTarget& target);

// True when this process may create and rename entries beside `target` (else an administrator
// must do it).
bool can_replace(const InstallTarget& target);

}  // namespace brindle::updater
