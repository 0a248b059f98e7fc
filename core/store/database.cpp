#include "store/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "store/data_dir.h"
#include "store/record_codec.h"
#include "store/store_error.h"
#include "store/text_fold.h"

namespace brindle::store {
namespace {

namespace fs = std::filesystem;

// Answers NULL for a NULL argument, an unknown field kind, text that is not a JSON object, or a
// missing field; otherwise it answers the field's value as converted by derive_column_value, as an
// integer, a real or text. Json::parse is called with exceptions off, so bad JSON yields a value
// that is not an object and is turned away by the is_object check.
void index_value_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  try {
    const unsigned char* record = sqlite3_value_text(argv[0]);
    const unsigned char* field = sqlite3_value_text(argv[1]);
    if (!record || !field) return sqlite3_result_null(ctx);
    auto kind = field_kind(reinterpret_cast<const char*>(field));
    if (!kind) return sqlite3_result_null(ctx);
    Json parsed = Json::parse(reinterpret_cast<const char*>(record), nullptr, false);
    if (!parsed.is_object()) return sqlite3_result_null(ctx);
    auto it = parsed.find(reinterpret_cast<const char*>(field));
    if (it == parsed.end()) return sqlite3_result_null(ctx);
    SqlValue v = derive_column_value(*kind, *it);
    // SQLITE_TRANSIENT below makes SQLite copy the text, which it needs because s dies when the
    // function returns.
    if (auto i = std::get_if<std::int64_t>(&v)) sqlite3_result_int64(ctx, *i);
    else if (auto d = std::get_if<double>(&v)) sqlite3_result_double(ctx, *d);
    else if (auto s = std::get_if<std::string>(&v))
      sqlite3_result_text64(ctx, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else sqlite3_result_null(ctx);
  } catch (...) {
    // A record that cannot be read simply stays out of the new index.
    sqlite3_result_null(ctx);
  }
}

// Looks at an existing file without writing to it: a read-only connection never touches the
// main file. Throws when the file is not ours to open.
void inspect(const fs::path& file) {
  // Opening reads nothing yet: a file we may not read fails here, as a database error.
  SqliteDb probe(file, SQLITE_OPEN_READONLY, codes::kDatabaseError);
  int version = 0;
  std::set<std::string, std::less<>> present;
  try {
    // For a file that is not SQLite, the first read fails here, and that failure is reported as
    // kNotADatabase rather than as a database error.
    version = static_cast<int>(probe.query_int("PRAGMA user_version"));
    Statement names = probe.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (names.step()) present.emplace(names.column_text(0));
  } catch (const Error& e) {
    throw Error(codes::kNotADatabase, file.string() + " is not a Brindle database (" + e.what() + ")");
  }
  // A newer schema is refused before any connection could write to the file.
  if (version > kSchemaVersion)
    throw Error(codes::kNewerDatabase, file.string() + " was written by a newer version of Brindle (schema " +
                                           std::to_string(version) + "; this one reads up to " +
                                           std::to_string(kSchemaVersion) + ")");
  // Version 0 with no tables is an empty SQLite file, which open then treats as new; version 0
  // with tables, or a negative version, is someone else's file. In the loop below, only tables
  // whose `since` is at most the file's version are required, so a table added in a later version
  // is not expected in an older file.
  if (version < 0 || (version == 0 && !present.empty()))
    throw Error(codes::kNotADatabase, file.string() + " is an SQLite database but not a Brindle database");
  // Every table its version must have: anything less is someone else's file, which an upgrade
  // would only damage.
  for (const TableDef& t : tables())
    if (t.since <= version && !present.count(t.name))
      throw Error(codes::kNotADatabase, file.string() + " is not a Brindle database (schema " +
                                            std::to_string(version) + " without table " + t.name + ")");
}

void create_owner_only(const fs::path& file) {
  // O_EXCL creates the file only when it is absent, with mode 0600 from the start. EEXIST, which
  // means the file appeared after the exists check, is accepted, and the chmod in open still
  // applies to it.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno != EEXIST)
    throw Error(codes::kDatabaseError, "cannot create the database " + file.string() + ": " + std::strerror(errno));
  if (fd >= 0) ::close(fd);
}

}  // namespace

// brindle_sort_key(text): store/text_fold.h's sort_key, for ORDER BY; NULL stays NULL.
static void sort_key_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // NULL in gives NULL out, and an exception from sort_key becomes NULL instead of unwinding
  // through SQLite's C code.
  const unsigned char* text = sqlite3_value_text(argv[0]);
  if (!text) return sqlite3_result_null(ctx);
  try {
    const std::string key = sort_key(reinterpret_cast<const char*>(text));
    sqlite3_result_text64(ctx, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_null(ctx);
  }
}

void register_store_functions(SqliteDb& conn) {
  // Both functions are flagged deterministic and innocuous, so SQLite accepts them in index
  // expressions and in schema code.
  check_sqlite(sqlite3_create_function_v2(conn.get(), "brindle_sort_key", 1,
                                          SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                          sort_key_function, nullptr, nullptr, nullptr),
               conn.get(), "database: register functions");
  check_sqlite(sqlite3_create_function_v2(conn.get(), "brindle_index_value", 2,
                                          SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                          index_value_function, nullptr, nullptr, nullptr),
               conn.get(), "database: register functions");
}

void apply_migrations(SqliteDb& conn, int from_version, int to_version) {
  // All steps and the version bump share one transaction, so a failing step leaves the file at
  // from_version. For example, going from 17 to 20 runs steps 18, 19 and 20, then sets
  // user_version to 20.
  Transaction tx(conn);
  for (int v = from_version + 1; v <= to_version; ++v)
    for (const std::string& sql : migration_step_sql(v)) conn.exec(sql);
  conn.exec("PRAGMA user_version = " + std::to_string(to_version));
  tx.commit();
}

std::unique_ptr<BrindleDB> BrindleDB::open(const fs::path& file) {
  std::error_code ec;
  // The existing file is inspected before the read-write connection opens, so a foreign or newer
  // file is refused untouched. An existing empty file passes as version 0 with no tables.
  if (fs::exists(file, ec)) inspect(file);
  else create_owner_only(file);
  // Runs on every open, so an existing file with a wider mode is narrowed to 0600 as well.
  if (::chmod(file.c_str(), 0600) != 0)
    throw Error(codes::kDatabaseError, "cannot restrict the database " + file.string() + ": " + std::strerror(errno));

  auto conn = std::make_unique<SqliteDb>(file, SQLITE_OPEN_READWRITE, codes::kDatabaseError);
  register_store_functions(*conn);
  // Waits up to 5 seconds for a lock held by another connection instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(conn->get(), 5000);
  if (conn->query_text("PRAGMA journal_mode = WAL").value_or("") != "wal")
    throw Error(codes::kDatabaseError, "cannot use a write-ahead log for " + file.string());
  conn->exec("PRAGMA synchronous = FULL");
  // 32 MB of page cache instead of SQLite's 2 MB: tasks carry 17 indexes, and a bulk write that
  // keeps their insertion points cached runs about twice as fast.
  conn->exec("PRAGMA cache_size = -32768");

  // After inspect, version 0 can only be a new or empty file, and it receives the whole current
  // schema at once.
  int version = static_cast<int>(conn->query_int("PRAGMA user_version"));
  if (version == 0) {
    // A new device starts at the current version directly, not through the history.
    Transaction tx(*conn);
    for (const std::string& sql : current_schema_sql()) conn->exec(sql);
    conn->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    tx.commit();
  } else if (version < kSchemaVersion) {
    apply_migrations(*conn, version, kSchemaVersion);
  }

  // Checks again after creation or migration: a file still missing a schema table is refused as
  // kNotADatabase.
  for (const TableDef& t : tables()) {
    Statement s = conn->prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind_text(1, t.name);
    if (!s.step())
      throw Error(codes::kNotADatabase, file.string() + " is not a Brindle database (no table " + t.name + ")");
  }
  return std::unique_ptr<BrindleDB>(new BrindleDB(file, std::move(conn)));
}

// Members are initialized in declaration order (path_, conn_, tables_, then the references), so
// the lambda can use conn_ and each table() lookup finds tables_ already filled.
BrindleDB::BrindleDB(fs::path file, std::unique_ptr<SqliteDb> conn)
    : path_(std::move(file)),
      conn_(std::move(conn)),
      tables_([this] {
        std::vector<std::unique_ptr<Table>> out;
        for (const TableDef& t : store::tables()) out.push_back(std::make_unique<Table>(*conn_, t));
        return out;
      }()),
      tasks(table("tasks")),
      notes(table("notes")),
      syncQueue(table("syncQueue")),
      ai_cache(table("ai_cache")),
      folders(table("folders")),
      task_folders(table("task_folders")),
      note_folders(table("note_folders")),
      user_activities(table("user_activities")),
      user_themes(table("user_themes")),
      reminders(table("reminders")),
      time_blocks(table("time_blocks")),
      boards(table("boards")),
      board_columns(table("board_columns")),
      pomodoro_sessions(table("pomodoro_sessions")),
      shares(table("shares")),
      comments(table("comments")),
      project_templates(table("project_templates")),
      template_favorites(table("template_favorites")),
      template_usage(table("template_usage")),
      presence(table("presence")),
      resource_versions(table("resource_versions")),
      resource_notifications(table("resource_notifications")),
      embedding_queue(table("embedding_queue")),
      semantic_search_logs(table("semantic_search_logs")),
      voice_notes(table("voice_notes")),
      github_metadata_cache(table("github_metadata_cache")),
      user_sessions(table("user_sessions")),
      login_history(table("login_history")),
      user_mfa_settings(table("user_mfa_settings")),
      security_events(table("security_events")),
      trusted_devices(table("trusted_devices")),
      ai_cost_tracking(table("ai_cost_tracking")),
      tags(table("tags")),
      task_tags(table("task_tags")),
      note_tags(table("note_tags")),
      pull_cursors(table("pull_cursors")) {}

int BrindleDB::version() { return static_cast<int>(conn_->query_int("PRAGMA user_version")); }

// A linear search by name; the named references are resolved once, in the constructor.
Table& BrindleDB::table(std::string_view name) {
  for (auto& t : tables_)
    if (t->name() == name) return *t;
  throw Error(codes::kInvalidQuery, "the local database has no table named \"" + std::string(name) + "\"");
}

// instance stays null when open throws, so the next call tries again. A data_dir failure is
// rethrown as kDatabaseError.
BrindleDB& db() {
  static std::unique_ptr<BrindleDB> instance;
  if (!instance) {
    fs::path folder;
    try {
      folder = data_dir();
    } catch (const std::exception& e) {
      throw Error(codes::kDatabaseError, e.what());
    }
    instance = BrindleDB::open(folder / BrindleDB::kFileName);
  }
  return *instance;
}

}  // namespace brindle::store
