/*
 * Implements the SQLite wrappers. Every failing result code becomes a brindle::Error carrying the
 * connection's own message. Binds and steps are checked as they happen. Transactions nest by a
 * depth counter kept on the connection: Transaction reads depth_ to choose BEGIN IMMEDIATE or a
 * numbered savepoint, and commit and rollback each set it back to one below their own level, so
 * the next Transaction on the same connection gets the right name.
 */
#include "store/sqlite_handle.h"

#include "store/store_error.h"

namespace brindle::store {

void check_sqlite(int rc, sqlite3* db, std::string_view context, const char* code) {
  // SQLITE_ROW and SQLITE_DONE count as success, so step results can pass through. Any other code
  // throws, extended codes included.
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  std::string message(context);
  message += ": ";
  // With a connection, sqlite3_errmsg gives the latest failure's detail. With a null db, only the
  // generic text for rc is available.
  message += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw Error(code ? code : codes::kDatabaseError, message);
}

void Statement::bind_null(int index) {
  check_sqlite(sqlite3_bind_null(get(), index), sqlite3_db_handle(get()), "bind");
}

void Statement::bind_int(int index, std::int64_t value) {
  check_sqlite(sqlite3_bind_int64(get(), index, value), sqlite3_db_handle(get()), "bind");
}

void Statement::bind_double(int index, double value) {
  check_sqlite(sqlite3_bind_double(get(), index, value), sqlite3_db_handle(get()), "bind");
}

void Statement::bind_text(int index, std::string_view value, bool stable) {
  check_sqlite(sqlite3_bind_text64(get(), index, value.data(), value.size(),
                                   stable ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8),
               sqlite3_db_handle(get()), "bind");
}

bool Statement::step(const char* constraint_code) {
  int rc = sqlite3_step(get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3* db = sqlite3_db_handle(get());
  // Extended result codes are on (see the constructor), so the primary code sits in the low byte.
  // SQLITE_CONSTRAINT_UNIQUE, for example, masks down to SQLITE_CONSTRAINT and so takes
  // constraint_code.
  const char* code = (constraint_code && (rc & 0xFF) == SQLITE_CONSTRAINT) ? constraint_code : nullptr;
  // The statement must be reset before the connection reports the next error cleanly.
  std::string message = sqlite3_errmsg(db);
  sqlite3_reset(get());
  throw Error(code ? code : codes::kDatabaseError, "database: " + message);
}

void Statement::reset() noexcept {
  // A default-built or moved-from Statement holds no handle, so reset does nothing on it.
  if (!stmt_) return;
  sqlite3_reset(get());
  sqlite3_clear_bindings(get());
}

std::string_view Statement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(get(), column);
  // A NULL column reads as an empty view, so callers that must tell NULL from "" use is_null. The
  // view points into SQLite's buffer and is valid only until the next step, reset or conversion of
  // that column.
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(get(), column))};
}

SqliteDb::SqliteDb(const std::filesystem::path& file, int flags, const char* failure_code) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // The handle is owned even when opening failed, because SQLite may return a connection that
  // still has to be closed. The deleter closes it as the throw unwinds.
  db_.reset(raw);
  if (rc != SQLITE_OK) {
    std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    throw Error(failure_code, "cannot open the database " + file.string() + ": " + why);
  }
  sqlite3_extended_result_codes(raw, 1);
}

void SqliteDb::exec(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(get(), text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // SQLite allocates err, so it is copied before sqlite3_free releases it. sqlite3_free accepts
    // null.
    std::string message = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw Error(codes::kDatabaseError, "database: " + message);
  }
}

Statement SqliteDb::prepare(std::string_view sql, bool persistent) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(get(), sql.data(), static_cast<int>(sql.size()),
                              persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
  // The statement is wrapped before rc is checked, so a statement SQLite did prepare is finalized
  // if check_sqlite throws.
  Statement out(stmt);
  check_sqlite(rc, get(), "database: prepare");
  return out;
}

std::int64_t SqliteDb::query_int(std::string_view sql) {
  Statement s = prepare(sql);
  // A query with no row yields 0, which cannot be told apart from a stored 0.
  return s.step() ? s.column_int(0) : 0;
}

std::optional<std::string> SqliteDb::query_text(std::string_view sql) {
  Statement s = prepare(sql);
  if (!s.step() || s.is_null(0)) return std::nullopt;
  return std::string(s.column_text(0));
}

// The level is one past the connection's current depth. The first Transaction is level 1, and one
// opened inside it becomes savepoint brindle_2.
Transaction::Transaction(SqliteDb& db) : db_(db), level_(db.depth_ + 1) {
  if (level_ == 1) db_.exec("BEGIN IMMEDIATE");
  else db_.exec("SAVEPOINT brindle_" + std::to_string(level_));
  // The depth is set only after the SQL succeeds, so a failed BEGIN or SAVEPOINT leaves it
  // unchanged.
  db_.depth_ = level_;
}

Transaction::~Transaction() {
  if (!done_) rollback();
}

void Transaction::commit() {
  if (done_) return;
  try {
    if (level_ == 1) db_.exec("COMMIT");
    else db_.exec("RELEASE brindle_" + std::to_string(level_));
  } catch (...) {
    // A failed COMMIT or RELEASE undoes this level before the error is rethrown.
    rollback();
    throw;
  }
  done_ = true;
  db_.depth_ = level_ - 1;
}

void Transaction::rollback() noexcept {
  // This is marked done and the depth is restored first, so rollback runs once and the depth is
  // right even when the SQL below fails. Its errors are ignored because rollback is noexcept.
  done_ = true;
  db_.depth_ = level_ - 1;
  if (level_ == 1) {
    // A failed COMMIT may already have ended the transaction; only roll back an open one.
    if (!sqlite3_get_autocommit(db_.get())) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  } else {
    std::string name = "brindle_" + std::to_string(level_);
    // ROLLBACK TO leaves the savepoint open, so it is also released. The outer transaction keeps
    // its own work.
    sqlite3_exec(db_.get(), ("ROLLBACK TO " + name + "; RELEASE " + name).c_str(), nullptr, nullptr, nullptr);
  }
}

}  // namespace brindle::store
