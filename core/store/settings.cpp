/*
 * Keeps string key/value settings in their own SQLite file, apart from the record database. open
 * creates the file with owner-only permissions, sets up WAL and the settings table, then hands the
 * connection to the constructor. get, set and remove each run one prepared statement with bound
 * parameters.
 */
#include "store/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/error.h"
#include "store/store_error.h"

namespace brindle::store {

std::unique_ptr<Settings> Settings::open(const std::filesystem::path& file) {
  // Create the file ourselves with 0600 before SQLite does (SQLite would honour the umask), so
  // the session never sits in a world-readable file, not even for a moment.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw Error(codes::kDatabaseError, "cannot open the settings file " + file.string());
  ::fchmod(fd, 0600);
  ::close(fd);
  auto conn = std::make_unique<SqliteDb>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, codes::kDatabaseError);
  // WAL with synchronous=FULL makes each committed set or remove durable once the call returns.
  // busy_timeout waits up to 5000 ms for another connection's lock before failing.
  conn->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA busy_timeout=5000;");
  // IF NOT EXISTS lets open run on an existing file without touching stored settings.
  conn->exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
  return std::unique_ptr<Settings>(new Settings(file, std::move(conn)));
}

Settings::Settings(std::filesystem::path path, std::unique_ptr<SqliteDb> conn)
    : path_(std::move(path)), conn_(std::move(conn)) {}

std::optional<std::string> Settings::get(std::string_view key) {
  Statement s = conn_->prepare("SELECT value FROM settings WHERE key = ?1");
  s.bind_text(1, key);
  // A key that was never set, or was removed, gives nullopt.
  if (!s.step()) return std::nullopt;
  // Copied because the column text belongs to the statement, which ends with this call.
  return std::string(s.column_text(0));
}

void Settings::set(std::string_view key, std::string_view value) {
  // A single upsert statement both inserts a new key and overwrites an existing one's value.
  Statement s = conn_->prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  s.bind_text(1, key);
  s.bind_text(2, value);
  s.step();
}

void Settings::remove(std::string_view key) {
  Statement s = conn_->prepare("DELETE FROM settings WHERE key = ?1");
  s.bind_text(1, key);
  // Removing a key that is not stored changes nothing and reports nothing.
  s.step();
}

}  // namespace brindle::store
