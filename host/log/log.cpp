#include "log/log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "brindle_config.h"

namespace brindle::log {

std::filesystem::path log_dir() {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("BRINDLE_LOG_DIR"); env && *env) return env;
  const fs::path app(std::string(config::kIdentifier));
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return fs::path(xdg) / app / "logs";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/state" / app / "logs";
  // Never a shared temporary folder: anyone there could read the log, or plant a link in its
  // place for this process to write through. Without a home the log goes to standard output.
  return {};
}

void init(LogOptions options) {
  if (options.dir.empty()) options.dir = log_dir();
  std::vector<spdlog::sink_ptr> sinks;
  if (options.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  std::string file_error;
  if (options.dir.empty()) {
    file_error = "no log folder (set BRINDLE_LOG_DIR, XDG_STATE_HOME or HOME)";
  } else {
    try {
      namespace fs = std::filesystem;
      // Folders made here are the owner's alone; the log may name accounts and addresses.
      const bool made = fs::create_directories(options.dir);
      if (made) fs::permissions(options.dir, fs::perms::owner_all, fs::perm_options::replace);
      spdlog::file_event_handlers handlers;
      // Every file the sink opens (the first and each one after a rotation) is owner-only,
      // whatever the process's umask.
      handlers.after_open = [](const spdlog::filename_t&, std::FILE* f) { ::fchmod(::fileno(f), S_IRUSR | S_IWUSR); };
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
          (options.dir / (options.file_stem + ".log")).string(), options.max_file_bytes, options.max_files, false,
          handlers));
    } catch (const std::exception& e) {
      file_error = e.what();
    }
  }
  auto logger = std::make_shared<spdlog::logger>(options.file_stem, sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%l] %v");
  spdlog::set_default_logger(logger);
  if (!file_error.empty()) spdlog::warn("log file unavailable, logging to standard output only: {}", file_error);
}

}  // namespace brindle::log
