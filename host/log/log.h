// The host's log: every level from trace, to standard output and to <product>.log in the
// per-application log folder, rotated when the file would pass 40,000 bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace brindle::log {

struct LogOptions {
  std::filesystem::path dir;        // default: log_dir()
  std::string file_stem = "brindle";  // the product name
  size_t max_file_bytes = 40'000;
  size_t max_files = 3;             // rotated files kept beside the current one
  bool to_stdout = true;
};

// $BRINDLE_LOG_DIR, else $XDG_STATE_HOME/com.brindle.desktop/logs, else
// ~/.local/state/com.brindle.desktop/logs.
std::filesystem::path log_dir();

// Installs the default logger. Safe to call again (replaces the previous one). Never throws:
// when the file cannot be opened the log goes to standard output only and says so.
void init(LogOptions options = {});

}  // namespace brindle::log
