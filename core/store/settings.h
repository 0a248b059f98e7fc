// Settings: the core's key-value settings ("sb-auth-token", "brindle-update-last-check",
// "brindle-auto-update", "pomodoro_settings", ...), kept in their own SQLite file so the
// device database keeps exactly its schema. The file is readable and writable by its owner only
// (0600), because it holds the signed-in session. Core thread only.
//
// Every call is durable when it returns (one autocommit statement, synchronous=FULL).
// Failures throw brindle::Error(store::codes::kDatabaseError) and change nothing.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite_handle.h"

namespace brindle::store {

class Settings {
 public:
  static constexpr const char* kFileName = "settings.db";

  // Opens (creating when missing) the settings file at `file` and narrows its mode to 0600.
  static std::unique_ptr<Settings> open(const std::filesystem::path& file);

  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The value stored under `key`, or nullopt.
  std::optional<std::string> get(std::string_view key);
  // Stores `value` under `key`, replacing what was there.
  void set(std::string_view key, std::string_view value);
  // Removes `key`; no such key, no change.
  void remove(std::string_view key);

  const std::filesystem::path& path() const { return path_; }

 private:
  Settings(std::filesystem::path path, std::unique_ptr<SqliteDb> conn);
  std::filesystem::path path_;
  std::unique_ptr<SqliteDb> conn_;
};

}  // namespace brindle::store
