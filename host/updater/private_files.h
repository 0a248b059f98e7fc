// Where the updater writes before a release is in place: a download, its signature for the
// administrator's helper, a staged version. Others on the machine must not be able to read,
// swap or pre-empt those files, so they are made only through this file:
// - a folder is created fresh, with a name nobody can guess beforehand, for its owner only
//   (mkdtemp), never reused from an earlier run;
// - a file is created only where nothing stands yet, and never through a link (O_EXCL, O_NOFOLLOW).
// Any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace brindle::updater {

// Creates a new folder under `parent`, named `prefix` and six random characters, mode 0700.
// Throws std::system_error when it cannot be made; nothing is created then.
std::filesystem::path make_private_folder(const std::filesystem::path& parent, std::string_view prefix);

// A file this process has just created; closed when dropped.
class NewFile {
 public:
  // Creates `path` for writing with `mode` (0600 unless told). Throws std::system_error when
  // anything, a link included, is already there, or when it cannot be created.
  explicit NewFile(const std::filesystem::path& path, mode_t mode = 0600);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Writes all of `bytes`; throws std::system_error when the disk refuses them.
  void write(std::string_view bytes);
  // Flushes to the disk and closes; throws std::system_error when either fails. The file is
  // only known to hold what was written once this returned.
  void finish();

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace brindle::updater
