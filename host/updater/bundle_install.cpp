/*
 * Installs an update held in memory as a gzip-compressed tar, over either a bundle folder or a
 * single AppImage file. detect_install_target finds what to replace and can_replace checks the
 * needed permissions. install_archive then extracts into a hidden staging folder beside the
 * target, checks what it got and moves it into place. Every failure removes the staging folder and
 * rethrows.
 */
#include "updater/bundle_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "updater/private_files.h"

namespace brindle::updater {
namespace fs = std::filesystem;
namespace {

// Lets unique_ptr release the libarchive reader through archive_read_free.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

// A relative path that stays inside the folder it is extracted into.
fs::path safe_relative(const char* name) {
  // Example: "a/./b" becomes "a/b", while "./" becomes an empty path that extract skips.
  if (!name || !*name) throw std::runtime_error("the archive holds an entry without a name");
  const fs::path p(name);
  if (p.is_absolute()) throw std::runtime_error(std::string("the archive entry ") + name + " has an absolute path");
  fs::path out;
  for (const auto& part : p) {
    const std::string s = part.string();
    // ".." is checked before "." parts are dropped, so "a/../b" throws instead of being
    // normalised.
    if (s == "..") throw std::runtime_error(std::string("the archive entry ") + name + " leaves the install folder");
    if (s.empty() || s == ".") continue;
    out /= part;
  }
  return out;
}

// Extracts every entry under `into` (an empty folder), refusing anything but plain files and folders.
void extract(std::string_view bytes, const fs::path& into) {
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    throw std::runtime_error(std::string("the update archive cannot be read: ") + archive_error_string(a.get()));
  archive_entry* entry = nullptr;
  int rc;
  while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(entry);
    const fs::path rel = safe_relative(name);
    // This runs before the empty-path skip, so even a link named "./" is refused.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
      throw std::runtime_error(std::string("the archive entry ") + name + " is a link");
    const auto type = archive_entry_filetype(entry);
    if (rel.empty()) continue;
    const fs::path dest = into / rel;
    // Parents are made here, never followed through a link: no entry can create one.
    if (type == AE_IFDIR) {
      fs::create_directories(dest);
      continue;
    }
    if (type != AE_IFREG) throw std::runtime_error(std::string("the archive entry ") + name + " is not a file");
    fs::create_directories(dest.parent_path());
    // Any execute bit in the archive's mode gives 0755, otherwise 0644; all other mode bits are
    // dropped.
    NewFile out(dest, (archive_entry_perm(entry) & 0111) ? 0755 : 0644);
    const void* block;
    size_t size;
    la_int64_t offset;
    int r;
    while ((r = archive_read_data_block(a.get(), &block, &size, &offset)) == ARCHIVE_OK)
      out.write(std::string_view(static_cast<const char*>(block), size));
    // Only ARCHIVE_EOF ends an entry cleanly; ARCHIVE_WARN throws just like a fatal error.
    if (r != ARCHIVE_EOF) throw std::runtime_error(std::string("the update archive is damaged: ") + archive_error_string(a.get()));
    out.finish();
  }
  // Any header result other than ARCHIVE_OK leaves the loop, and only ARCHIVE_EOF counts as a
  // complete archive.
  if (rc != ARCHIVE_EOF) throw std::runtime_error(std::string("the update archive is damaged: ") + archive_error_string(a.get()));
}

// Errors are ignored because this runs during cleanup, where a throw would hide the real failure.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

void swap_into_place(const fs::path& staged, const fs::path& target) {
  // One atomic exchange when the file system offers it; otherwise two renames, undone on failure.
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    remove_quietly(staged);  // now the old version
    return;
  }
  // Only errors saying the exchange is unsupported fall back to renames; any other error is thrown
  // as is.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
    throw std::system_error(errno, std::generic_category(), "Failed to move the new app into place");
  const fs::path old = staged.string() + ".old";
  std::error_code ec;
  // In the fallback, the live target is moved aside to "<staged>.old" first, so it can be put back
  // if the second rename fails.
  fs::rename(target, old, ec);
  if (ec) throw std::runtime_error("Failed to move the new app into place");
  fs::rename(staged, target, ec);
  if (ec) {
    // This restore has no error code, so a failure here throws a filesystem_error instead.
    fs::rename(old, target);
    throw std::runtime_error("Failed to move the new app into place");
  }
  remove_quietly(old);
}

}  // namespace

// A set APPIMAGE wins when it names a regular file. Otherwise, for an executable like
// /opt/app/bin/brindle, the target is /opt/app when it holds kBundleMarker.
std::optional<InstallTarget> detect_install_target() {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage && fs::is_regular_file(appimage))
    return InstallTarget{InstallTarget::Kind::kAppImage, fs::path(appimage)};
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const fs::path bundle = exe.parent_path().parent_path();
  if (exe.parent_path().filename() == "bin" && fs::is_regular_file(bundle / kBundleMarker, ec))
    return InstallTarget{InstallTarget::Kind::kBundle, bundle};
  return std::nullopt;
}

// The parent folder must be writable and searchable for staging and renames; a bundle folder must
// be writable too.
bool can_replace(const InstallTarget& target) {
  return ::access(target.path.parent_path().c_str(), W_OK | X_OK) == 0 &&
         (target.kind == InstallTarget::Kind::kAppImage || ::access(target.path.c_str(), W_OK | X_OK) == 0);
}

void install_archive(std::string_view archive, const InstallTarget& target) {
  // The staging folder sits in the target's own folder, so the final rename or exchange stays on
  // one file system.
  const fs::path staging = make_private_folder(target.path.parent_path(), "." + target.path.filename().string() + ".update-");
  try {
    extract(archive, staging);
    if (target.kind == InstallTarget::Kind::kBundle) {
      // A bundle must carry both the marker file and bin/brindle before it replaces anything.
      if (!fs::is_regular_file(staging / kBundleMarker) || !fs::is_regular_file(staging / "bin" / "brindle"))
        throw std::runtime_error("the update archive is not a Brindle bundle");
      ::chmod(staging.c_str(), 0755);
      swap_into_place(staging, target.path);
      return;
    }
    // An AppImage release archive holds the one AppImage file.
    fs::path image;
    // A second entry, a non-regular file or a name without ".AppImage" all throw, so exactly one
    // qualifying file passes.
    for (const auto& e : fs::directory_iterator(staging)) {
      if (!image.empty() || !e.is_regular_file() || e.path().extension() != ".AppImage")
        throw std::runtime_error("the update archive does not hold exactly one AppImage");
      image = e.path();
    }
    if (image.empty()) throw std::runtime_error("the update archive does not hold exactly one AppImage");
    // The image is moved out beside staging first, so the rename over the target replaces a single
    // file and staging can then be deleted.
    const fs::path next = staging.string() + ".AppImage";
    fs::rename(image, next);
    ::chmod(next.c_str(), 0755);
    std::error_code ec;
    fs::rename(next, target.path, ec);
    if (ec) {
      // "next" lies outside staging, so it must be removed here on its own.
      remove_quietly(next);
      throw std::runtime_error("Failed to move the new app into place");
    }
    remove_quietly(staging);
  } catch (...) {
    remove_quietly(staging);
    throw;
  }
}

}  // namespace brindle::updater
