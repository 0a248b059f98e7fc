#include "log/log.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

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
  return fs::temp_directory_path() / app / "logs";
}

void init(LogOptions options) {
  if (options.dir.empty()) options.dir = log_dir();
  std::vector<spdlog::sink_ptr> sinks;
  if (options.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  std::string file_error;
  try {
    std::filesystem::create_directories(options.dir);
    sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (options.dir / (options.file_stem + ".log")).string(), options.max_file_bytes, options.max_files));
  } catch (const std::exception& e) {
    file_error = e.what();
  }
  auto logger = std::make_shared<spdlog::logger>(options.file_stem, sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%l] %v");
  spdlog::set_default_logger(logger);
  if (!file_error.empty()) spdlog::warn("log file unavailable, logging to standard output only: {}", file_error);
}

}  // namespace brindle::log
