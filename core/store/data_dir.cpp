/*
 * Picks the data folder from the environment in a fixed order of preference, creates it with any
 * missing parents and limits it to its owner.
 */
#include "store/data_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace brindle::store {

std::filesystem::path data_dir() {
  namespace fs = std::filesystem;
  fs::path dir;
  // A variable that is set but empty counts as unset and falls through to the next choice.
  if (const char* env = std::getenv("BRINDLE_DATA_DIR"); env && *env) dir = env;
  else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) dir = fs::path(xdg) / "brindle";
  else if (const char* home = std::getenv("HOME"); home && *home) dir = fs::path(home) / ".local/share/brindle";
  else throw std::runtime_error("no data folder: set BRINDLE_DATA_DIR or HOME");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create the data folder " + dir.string() + ": " + ec.message());
  // Replaces the mode with owner read, write and search only, removing any group or other bits.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return dir;
}

}  // namespace brindle::store
