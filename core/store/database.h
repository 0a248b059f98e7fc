// BrindleDB: the device's local database, one SQLite file holding the tables of the current
// schema version (kSchemaVersion, see schema.h), with one Table per table named as in the schema (db().tasks,
// db().syncQueue, ...). `db()` is the application's single shared instance; every store uses it
// and nothing else opens the file. Core thread only: the instance, its tables and transactions
// belong to the thread that opened it.
//
// The file: "<data folder>/brindle.db" (see data_dir.h), readable and writable by its owner only
// (0600, and so are SQLite's -wal and -shm files, which take the file's mode). WAL journal with
// synchronous=FULL: every commit is flushed to the WAL before the call returns, so a write that
// returned survives the process being killed and also the machine losing power (NORMAL would
// only promise the former).
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "store/sqlite_handle.h"
#include "store/table.h"

namespace brindle::store {

class BrindleDB {
 public:
  static constexpr const char* kFileName = "brindle.db";

  // Opens the database at `file`:
  //   - no file (or an empty one): creates it directly at the current version (kSchemaVersion);
  //   - an older version: brings it to the current one in one transaction (new tables, columns
  //     and indexes only; every stored record stays as it is);
  //   - the current version: opens it.
  // Failures throw brindle::Error and leave an existing file byte for byte as it was:
  //   codes::kNotADatabase  — not an SQLite database, or one that is not ours;
  //   codes::kNewerDatabase — written by a newer release (version above 20);
  //   codes::kDatabaseError — SQLite failed (unreadable folder, disk full...).
  static std::unique_ptr<BrindleDB> open(const std::filesystem::path& file);

  BrindleDB(const BrindleDB&) = delete;
  BrindleDB& operator=(const BrindleDB&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Schema version of the open file (always kSchemaVersion once open).
  int version();

  // The table called `name`; throws brindle::Error(codes::kInvalidQuery) for an unknown name.
  Table& table(std::string_view name);
  const std::vector<std::unique_ptr<Table>>& all_tables() const { return tables_; }

  // Runs `work` as one transaction and returns what it returns: every table call inside lands
  // together, or, when `work` throws, none of them does (the exception goes on to the caller).
  // A transaction opened inside another joins it: nothing is durable before the outermost ends.
  // For a scope rather than a lambda: `Transaction tx(db.sqlite()); ...; tx.commit();`.
  template <class Work>
  decltype(auto) transaction(Work&& work) {
    Transaction tx(*conn_);
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      tx.commit();
    } else {
      auto result = work();
      tx.commit();
      return result;
    }
  }

  // The connection, for transactions, diagnostics and tests. Its pragmas are set by open().
  SqliteDb& sqlite() { return *conn_; }

 private:
  BrindleDB(std::filesystem::path file, std::unique_ptr<SqliteDb> conn);
  std::filesystem::path path_;
  std::unique_ptr<SqliteDb> conn_;
  std::vector<std::unique_ptr<Table>> tables_;

 public:
  // One per table, in the schema's order.
  Table& tasks;
  Table& notes;
  Table& syncQueue;
  Table& ai_cache;
  Table& folders;
  Table& task_folders;
  Table& note_folders;
  Table& user_activities;
  Table& user_themes;
  Table& reminders;
  Table& time_blocks;
  Table& boards;
  Table& board_columns;
  Table& pomodoro_sessions;
  Table& shares;
  Table& comments;
  Table& project_templates;
  Table& template_favorites;
  Table& template_usage;
  Table& presence;
  Table& resource_versions;
  Table& resource_notifications;
  Table& embedding_queue;
  Table& semantic_search_logs;
  Table& voice_notes;
  Table& github_metadata_cache;
  Table& user_sessions;
  Table& login_history;
  Table& user_mfa_settings;
  Table& security_events;
  Table& trusted_devices;
  Table& ai_cost_tracking;
  Table& tags;
  Table& task_tags;
  Table& note_tags;
  Table& pull_cursors;
};

// The application's database: "<data folder>/brindle.db", opened on first use. Throws
// brindle::Error as BrindleDB::open does (a later call tries again). Core thread only.
BrindleDB& db();

// --- For the opener, tests and tools working on a bare connection ---

// Adds the SQL function brindle_index_value(record_json, field) that migration steps use to
// derive a new index column from stored records.
void register_store_functions(SqliteDb& conn);
// Runs migration steps from_version+1 .. to_version and sets user_version, in one transaction.
void apply_migrations(SqliteDb& conn, int from_version, int to_version);

}  // namespace brindle::store
