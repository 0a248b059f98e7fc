/*
 * Creates the updater's private folders and files with POSIX calls that never follow links or
 * reuse what already exists. make_private_folder has mkdtemp fill the six X's of the template in
 * place and returns the filled-in path. NewFile owns the descriptor from an exclusive open, writes
 * through it in a loop, and must be finished before the data is known to be on disk.
 */
#include "updater/private_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace brindle::updater {

std::filesystem::path make_private_folder(const std::filesystem::path& parent, std::string_view prefix) {
  std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "creating a folder in " + parent.string());
  return tmpl;
}

NewFile::NewFile(const std::filesystem::path& path, mode_t mode)
    : path_(path.string()), fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "creating " + path_);
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
}

void NewFile::write(std::string_view bytes) {
  // ::write may take fewer bytes than offered; the loop resends the rest, and a call cut short by
  // a signal (EINTR) is retried.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "writing " + path_);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void NewFile::finish() {
  const int synced = ::fsync(fd_);
  // errno is saved before close can overwrite it. fd_ becomes -1 before either error is thrown, so
  // the destructor never closes the descriptor a second time.
  const int sync_error = errno;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (synced != 0) throw std::system_error(sync_error, std::generic_category(), "writing " + path_);
  if (closed != 0) throw std::system_error(errno, std::generic_category(), "writing " + path_);
}

}  // namespace brindle::updater
