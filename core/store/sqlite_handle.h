// Thin RAII owners of SQLite's handles, with errors turned into brindle::Error
// (code store::codes::kDatabaseError unless said otherwise). A connection and everything made from
// it belong to the thread that opened it: core thread only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brindle::store {

// A prepared statement. Binding indexes start at 1, column indexes at 0.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  sqlite3_stmt* get() const { return stmt_.get(); }
  explicit operator bool() const { return static_cast<bool>(stmt_); }

  void bind_null(int index);
  void bind_int(int index, std::int64_t value);
  void bind_double(int index, double value);
  // The text is copied by SQLite (SQLITE_TRANSIENT) unless `stable` promises it outlives the step.
  void bind_text(int index, std::string_view value, bool stable = false);

  // Advances; true when a row is ready, false when done. Throws on failure; a constraint
  // failure throws with `constraint_code` when one is given.
  bool step(const char* constraint_code = nullptr);
  // Ready for another run: resets and clears bindings. Never throws.
  void reset() noexcept;

  bool is_null(int column) const { return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL; }
  std::int64_t column_int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
  double column_double(int column) const { return sqlite3_column_double(stmt_.get(), column); }
  std::string_view column_text(int column) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
  };
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// An open connection. Transactions nest through Transaction below.
class SqliteDb {
 public:
  // Opens `file` with SQLite's flags (SQLITE_OPEN_READONLY, SQLITE_OPEN_READWRITE | ...).
  // Throws brindle::Error with `failure_code` and the path when SQLite refuses.
  SqliteDb(const std::filesystem::path& file, int flags, const char* failure_code);
  SqliteDb(SqliteDb&&) noexcept = default;

  sqlite3* get() const { return db_.get(); }

  // Runs one or more statements that return nothing of interest.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql, bool persistent = false);
  // First column of the first row of a query, as an integer (0 when there is no row).
  std::int64_t query_int(std::string_view sql);
  // First column of the first row, as text (nullopt when there is no row or it is NULL).
  std::optional<std::string> query_text(std::string_view sql);

  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }
  int changes() const { return sqlite3_changes(db_.get()); }

  // Transactions opened and not yet finished on this connection (0 outside any).
  int transaction_depth() const { return depth_; }

 private:
  friend class Transaction;
  struct Close {
    void operator()(sqlite3* d) const noexcept { sqlite3_close_v2(d); }
  };
  std::unique_ptr<sqlite3, Close> db_;
  int depth_ = 0;
};

// One unit of work: everything written between construction and commit() lands together or not
// at all. The outermost is a real transaction (BEGIN IMMEDIATE, so it never fails half-way for
// want of the write lock); an inner one joins it as a savepoint, so an inner failure that the
// caller catches undoes only the inner part. Destroyed without commit() it rolls back; it never
// throws from its destructor. Must be destroyed in reverse order of creation (it is a scope).
class Transaction {
 public:
  explicit Transaction(SqliteDb& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Makes the work durable (outermost) or folds it into the outer one (inner). Throws when
  // SQLite cannot commit; the work is then rolled back.
  void commit();

 private:
  void rollback() noexcept;
  SqliteDb& db_;
  int level_;  // 1 for the outermost
  bool done_ = false;
};

// Throws brindle::Error(code, "<context>: <sqlite message>") unless rc is SQLITE_OK/ROW/DONE.
void check_sqlite(int rc, sqlite3* db, std::string_view context, const char* code = nullptr);

}  // namespace brindle::store
