// The shape of the local database: the tables and indexes at version 20, the history of versions
// 1..20, and the upgrade of an older file with its records left as they were.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/record_codec.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/store_test_util.h"

namespace brindle::store {
namespace {

using testing::TempDir;

// The tables at version 20 as the schema lists them: key, then indexes. Written out here again,
// independently of schema.cpp, so that a slip in either shows.
const std::vector<std::pair<std::string, std::string>> kExpectedTables = {
    {"tasks", "id, user_id, status, priority, parent_task_id, due_date, start_time, board_id, column_id, "
              "board_position, created_at, updated_at, synced, [user_id+status], [user_id+priority], "
              "[user_id+due_date], [board_id+column_id], [user_id+synced], [user_id+deleted_at+updated_at+status+priority]"},
    {"notes", "id, user_id, created_at, updated_at, synced, [user_id+synced], [user_id+updated_at], "
              "[user_id+deleted_at+updated_at]"},
    {"syncQueue", "++id, entity_type, entity_id, timestamp, [entity_type+operation], [timestamp+retry_count], "
                  "retry_count"},
    {"ai_cache", "++id, prompt_hash, created_at, expires_at"},
    {"folders", "id, user_id, parent_folder_id, created_at, updated_at, synced, [user_id+synced], "
                "[user_id+parent_folder_id]"},
    {"task_folders", "++id, task_id, folder_id, [task_id+folder_id], created_at"},
    {"note_folders", "++id, note_id, folder_id, [note_id+folder_id], created_at"},
    {"user_activities", "id, user_id, activity_type, created_at, is_suspicious, [user_id+activity_type], "
                        "[user_id+created_at]"},
    {"user_themes", "id, user_id, is_active, created_at, updated_at, [user_id+is_active]"},
    {"reminders", "id, user_id, task_id, reminder_time, is_sent, is_dismissed, synced, [user_id+is_sent], "
                  "[task_id+is_dismissed], [user_id+reminder_time]"},
    {"time_blocks", "id, user_id, task_id, start_time, end_time, created_at, updated_at, synced, "
                    "[user_id+start_time], [user_id+task_id]"},
    {"boards", "id, user_id, is_default, created_at, updated_at, synced, [user_id+is_default]"},
    {"board_columns", "id, board_id, user_id, position, is_done_column, created_at, updated_at, synced, "
                      "[board_id+position]"},
    {"pomodoro_sessions", "id, user_id, task_id, session_type, completed_at, created_at, synced, "
                          "[user_id+task_id], [user_id+completed_at], [user_id+session_type]"},
    {"shares", "id, resource_type, resource_id, owner_id, shared_with_user_id, [resource_type+resource_id], "
               "created_at, synced, [owner_id+resource_type], [shared_with_user_id+resource_type]"},
    {"comments", "id, resource_type, resource_id, user_id, parent_comment_id, [resource_type+resource_id], "
                 "created_at, synced, [user_id+resource_id], [resource_id+created_at]"},
    {"project_templates", "id, user_id, category, is_public, is_predefined, usage_count, created_at, updated_at, "
                          "synced, [category+is_public], [user_id+category]"},
    {"template_favorites", "id, user_id, template_id, [user_id+template_id], created_at, synced"},
    {"template_usage", "id, user_id, template_id, used_at, synced, [user_id+used_at]"},
    {"presence", "id, user_id, resource_type, resource_id, session_id, [resource_type+resource_id], last_seen_at, "
                 "[user_id+resource_id]"},
    {"resource_versions", "id, resource_type, resource_id, version_number, user_id, "
                          "[resource_type+resource_id+version_number], created_at, [resource_id+created_at]"},
    {"resource_notifications", "id, user_id, resource_type, resource_id, notification_type, read, created_at, "
                               "[user_id+read], [user_id+created_at], [user_id+notification_type]"},
    {"embedding_queue", "id, resource_type, resource_id, user_id, status, [resource_type+resource_id], created_at, "
                        "[user_id+status], [status+created_at]"},
    {"semantic_search_logs", "id, user_id, created_at, [user_id+created_at]"},
    {"voice_notes", "id, user_id, note_id, status, created_at, updated_at, synced, [user_id+status], "
                    "[user_id+created_at]"},
    {"github_metadata_cache", "id, url, platform, resource_type, fetched_at, created_at, updated_at, "
                              "[platform+resource_type]"},
    {"user_sessions", "id, user_id, session_token, is_active, expires_at, created_at, last_activity_at, "
                      "[user_id+is_active], [user_id+expires_at]"},
    {"login_history", "id, user_id, email, status, is_suspicious, ip_address, created_at, [user_id+status], "
                      "[user_id+created_at], [email+created_at]"},
    {"user_mfa_settings", "id, user_id, totp_enabled, created_at, updated_at, [user_id+totp_enabled]"},
    {"security_events", "id, user_id, event_type, created_at, [user_id+event_type], [user_id+created_at]"},
    {"trusted_devices", "id, user_id, device_fingerprint, is_active, [user_id+device_fingerprint], created_at, "
                        "last_used_at, [user_id+is_active]"},
    {"ai_cost_tracking", "id, user_id, model, provider, created_at, [user_id+provider], [user_id+created_at], "
                         "[provider+model]"},
    {"tags", "id, user_id, name, usage_count, is_favorite, created_at, updated_at, synced, [user_id+name], "
             "[user_id+is_favorite], [user_id+usage_count], [user_id+synced]"},
    {"task_tags", "++id, task_id, tag_id, [task_id+tag_id], created_at"},
    {"note_tags", "++id, note_id, tag_id, [note_id+tag_id], created_at"},
    {"pull_cursors", "id, [user_id+source]"},
};

// Tables each version adds.
const std::map<int, std::vector<std::string>> kTablesAdded = {
    {1, {"tasks", "notes", "syncQueue", "ai_cache"}},
    {2, {"folders", "task_folders", "note_folders"}},
    {3, {"user_activities", "user_themes"}},
    {5, {"reminders"}},
    {6, {"time_blocks"}},
    {7, {"boards", "board_columns"}},
    {8, {"pomodoro_sessions"}},
    {9, {"shares", "comments"}},
    {10, {"project_templates", "template_favorites", "template_usage"}},
    {11, {"presence", "resource_versions", "resource_notifications"}},
    {12, {"embedding_queue", "semantic_search_logs"}},
    {13, {"voice_notes"}},
    {14, {"github_metadata_cache"}},
    {15, {"user_sessions", "login_history", "user_mfa_settings", "security_events", "trusted_devices"}},
    {16, {"ai_cost_tracking"}},
    {18, {"tags", "task_tags", "note_tags"}},
    {19, {"pull_cursors"}},
};

// Splits a comma list and strips the leading spaces of each item, keeping their order. For
// example, "id, user_id" gives {"id", "user_id"}. An empty list gives no items.
std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    // For an all-space item, find_first_not_of returns npos, and erase(0, npos) empties it.
    item.erase(0, item.find_first_not_of(' '));
    out.push_back(item);
  }
  return out;
}

// Holds what read_shape collects for one table.
struct TableShape {
  std::map<std::string, std::string> columns;                 // name -> declared type
  std::map<std::string, std::vector<std::string>> indexes;     // name -> columns
  // The CREATE text is kept for the AUTOINCREMENT check but left out of operator==. Two tables
  // with the same columns and indexes therefore compare equal even when their SQL text differs.
  std::string sql;
  bool operator==(const TableShape& o) const { return columns == o.columns && indexes == o.indexes; }
};

std::map<std::string, TableShape> read_shape(SqliteDb& conn) {
  std::map<std::string, TableShape> out;
  // The full-text tables and their shadow tables are the search index's business.
  std::string search_tables;
  // For each searchable table t, this excludes "t_search" and every table starting with
  // "t_search_". The underscores are escaped because an unescaped _ in LIKE matches any character.
  for (const char* t : kSearchableTables)
    search_tables += std::string(" AND name <> '") + t + "_search' AND name NOT LIKE '" + t + "\\_search\\_%' ESCAPE '\\'";
  Statement tables =
      conn.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'" + search_tables);
  while (tables.step()) {
    std::string name(tables.column_text(0));
    TableShape& shape = out[name];
    shape.sql = tables.column_text(1);
    Statement cols = conn.prepare("SELECT name, type FROM pragma_table_info(?)");
    cols.bind_text(1, name);
    while (cols.step()) shape.columns[std::string(cols.column_text(0))] = cols.column_text(1);
    // origin 'c' keeps only indexes made by CREATE INDEX, dropping those SQLite builds for PRIMARY
    // KEY or UNIQUE constraints. partial = 0 drops indexes that have a WHERE clause.
    Statement idx = conn.prepare("SELECT name FROM pragma_index_list(?) WHERE origin = 'c' AND partial = 0");
    idx.bind_text(1, name);
    while (idx.step()) {
      std::string index(idx.column_text(0));
      // Ordering by seqno keeps each index's column order, so [a+b] and [b+a] compare as
      // different.
      Statement info = conn.prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
      info.bind_text(1, index);
      while (info.step()) shape.indexes[index].push_back(std::string(info.column_text(0)));
    }
  }
  return out;
}

// Opens the file as a plain SQLite connection and registers the store's SQL functions on it,
// without going through BrindleDB::open. No migration runs, so a test can stop a file at any older
// version.
std::unique_ptr<SqliteDb> bare_connection(const std::filesystem::path& file) {
  auto conn = std::make_unique<SqliteDb>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, codes::kDatabaseError);
  register_store_functions(*conn);
  return conn;
}

// Inserts a record the way a release at the file's current version would have: the key, the
// JSON and the index columns that exist at that version.
void insert_as_old_release(SqliteDb& conn, const std::string& table, nlohmann::json record) {
  // The table definition comes from the current schema. Only the columns that already exist in the
  // file at its version are filled.
  const TableDef* def = find_table(table);
  ASSERT_NE(def, nullptr);
  std::vector<const ColumnDef*> present;
  Statement cols = conn.prepare("SELECT name FROM pragma_table_info(?)");
  cols.bind_text(1, table);
  while (cols.step())
    if (auto c = def->find_column(cols.column_text(0))) present.push_back(c);
  nlohmann::json key = record.value("id", nlohmann::json());
  // For an auto-increment table the id leaves the JSON. Key stays null when the record had none,
  // and binding null lets SQLite choose the next id. That is how the two syncQueue inserts below
  // get 1 and 2.
  if (def->key == KeyKind::kAutoIncrement) record.erase("id");
  std::string sql = "INSERT INTO " + quote_identifier(table) + " (\"id\", \"record\"";
  std::string params = "?, ?";
  for (auto c : present) {
    sql += ", " + quote_identifier(c->field);
    params += ", ?";
  }
  Statement ins = conn.prepare(sql + ") VALUES (" + params + ")");
  // String keys bind as text and numeric keys as integers. Anything else binds as null.
  if (key.is_string()) ins.bind_text(1, key.get<std::string>());
  else if (key.is_number()) ins.bind_int(1, key.get<std::int64_t>());
  else ins.bind_null(1);
  std::string text = record.dump();
  ins.bind_text(2, text);
  std::vector<SqlValue> values;
  // Each present index column gets derive_column_value of the record's field, using null JSON when
  // the field is absent. These are bound from parameter 3 on, after id and record.
  for (auto c : present) values.push_back(derive_column_value(c->kind, record.value(c->field, nlohmann::json())));
  for (std::size_t i = 0; i < values.size(); ++i) bind_value(ins, static_cast<int>(i) + 3, values[i]);
  // A single step runs the insert. Its result is not checked here.
  ins.step();
}

// Maps each table that read_shape sees to its rows, keyed by id as text and holding the stored
// record text. CAST lets integer and text ids share one key type.
std::map<std::string, std::map<std::string, std::string>> all_rows(SqliteDb& conn) {
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const auto& [name, shape] : read_shape(conn)) {
    Statement rows = conn.prepare("SELECT CAST(id AS TEXT), record FROM " + quote_identifier(name));
    while (rows.step()) out[name][std::string(rows.column_text(0))] = rows.column_text(1);
  }
  return out;
}

// A new file must have exactly the tables, keys and indexes listed in kExpectedTables.
TEST(Schema, ANewDeviceGetsAll36TablesWithTheirKeysAndIndexesAtVersion20) {
  TempDir dir;
  auto db = BrindleDB::open(dir / "brindle.db");
  EXPECT_EQ(db->version(), 20);
  auto shape = read_shape(db->sqlite());
  ASSERT_EQ(shape.size(), 36u);
  ASSERT_EQ(kExpectedTables.size(), 36u);
  for (const auto& [table, listing] : kExpectedTables) {
    SCOPED_TRACE(table);
    ASSERT_TRUE(shape.count(table));
    const TableShape& t = shape.at(table);
    auto items = split_list(listing);
    // "++id" as the first item marks an auto-increment key: an INTEGER id and AUTOINCREMENT in the
    // CREATE text. Any other key is a TEXT id.
    bool auto_key = items.front() == "++id";
    EXPECT_EQ(t.columns.at("id"), auto_key ? "INTEGER" : "TEXT");
    EXPECT_EQ(t.sql.find("AUTOINCREMENT") != std::string::npos, auto_key);
    EXPECT_EQ(t.columns.at("record"), "TEXT");
    std::map<std::string, std::vector<std::string>> expected_indexes;
    // Every item after the key is an index, expected under the name "<table>:<item>" with brackets
    // kept. For example, "tasks:[user_id+status]" is expected to hold {user_id, status}. The
    // brackets are stripped only so the item can be split on '+'.
    for (std::size_t i = 1; i < items.size(); ++i) {
      std::string fields = items[i];
      if (fields.front() == '[') fields = fields.substr(1, fields.size() - 2);
      std::vector<std::string> cols;
      std::stringstream in(fields);
      std::string f;
      while (std::getline(in, f, '+')) cols.push_back(f);
      expected_indexes[table + ":" + items[i]] = cols;
    }
    // Comparing whole maps means an extra index fails the test as surely as a missing one.
    EXPECT_EQ(t.indexes, expected_indexes);
    // table(name).def() must be the very object that find_table returns.
    EXPECT_EQ(&db->table(table).def(), find_table(table));
  }
}

// Builds one file per version, from 1 to kSchemaVersion, each migrated from 0. It checks
// user_version, the cumulative set of tables, and that each listed index appears exactly from its
// version on.
TEST(Schema, EachVersionAddsExactlyItsTablesAndIndexes) {
  // Index (as "<table>:<index>") and the first version that has it.
  const std::vector<std::pair<std::string, int>> index_cases = {
      {"tasks:status", 1},           {"tasks:due_date", 6},         {"tasks:start_time", 6},
      {"tasks:board_id", 7},         {"tasks:column_id", 7},        {"tasks:board_position", 7},
      {"tasks:[user_id+status]", 17}, {"notes:[user_id+synced]", 17}, {"syncQueue:timestamp", 1},
      {"syncQueue:retry_count", 17}, {"syncQueue:[entity_type+operation]", 17},
      {"task_folders:task_id", 2},   {"task_folders:[task_id+folder_id]", 4},
      {"note_folders:[note_id+folder_id]", 4}, {"shares:[resource_type+resource_id]", 17},
      {"resource_versions:[resource_type+resource_id+version_number]", 17},
      {"tags:[user_id+name]", 18},   {"task_tags:[task_id+tag_id]", 18},
      {"tasks:[user_id+deleted_at+updated_at+status+priority]", 20}, {"notes:[user_id+deleted_at+updated_at]", 20},
  };
  TempDir dir;
  std::set<std::string> expected_tables;
  for (int version = 1; version <= kSchemaVersion; ++version) {
    SCOPED_TRACE("version " + std::to_string(version));
    auto file = dir / ("v" + std::to_string(version) + ".db");
    auto conn = bare_connection(file);
    apply_migrations(*conn, 0, version);
    EXPECT_EQ(conn->query_int("PRAGMA user_version"), version);
    // Versions 4, 17 and 20 add no tables, so the expected set carries over unchanged.
    if (kTablesAdded.count(version))
      for (const auto& t : kTablesAdded.at(version)) expected_tables.insert(t);
    auto shape = read_shape(*conn);
    std::set<std::string> names;
    for (const auto& [name, s] : shape) names.insert(name);
    EXPECT_EQ(names, expected_tables);
    for (const auto& [index, since] : index_cases) {
      std::string table = index.substr(0, index.find(':'));
      // A table that does not exist yet counts as lacking the index.
      bool present = shape.count(table) && shape.at(table).indexes.count(index);
      EXPECT_EQ(present, version >= since) << index;
    }
  }
}

// Migrating step by step from 0 must give the same columns and indexes as opening a new file. The
// CREATE text is not compared.
TEST(Schema, RunningEveryStepGivesTheSameSchemaAsANewDevice) {
  TempDir dir;
  auto fresh = BrindleDB::open(dir / "fresh.db");
  auto stepped = bare_connection(dir / "stepped.db");
  apply_migrations(*stepped, 0, kSchemaVersion);
  auto a = read_shape(fresh->sqlite());
  auto b = read_shape(*stepped);
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, shape] : a) {
    ASSERT_TRUE(b.count(name)) << name;
    EXPECT_EQ(shape.columns, b.at(name).columns) << name;
    EXPECT_EQ(shape.indexes, b.at(name).indexes) << name;
  }
}

TEST(Schema, AVersion16FileOpensAt20WithEveryRecordUnchanged) {
  TempDir dir;
  auto file = dir / "brindle.db";
  const std::string user = new_uuid_v4();
  // The title has non-ASCII characters. custom nests arrays and objects and holds an integer above
  // 2^53, which a double cannot store exactly. The test checks that all of this comes back as
  // stored.
  const nlohmann::json task = {
      {"id", new_uuid_v4()}, {"user_id", user}, {"title", "Écrire le rapport ✓"}, {"status", "todo"},
      {"priority", "high"}, {"due_date", "2026-03-20T17:00:00.000Z"}, {"board_position", 2.5},
      {"created_at", "2026-03-15T09:00:00.000Z"}, {"synced", false},
      {"custom", {{"nested", {1, 2, {{"deep", true}}}}, {"big", 9007199254740993LL}}}};
  const nlohmann::json done_task = {{"id", new_uuid_v4()}, {"user_id", user}, {"title", "Old"}, {"status", "done"},
                                    {"synced", true}};
  const nlohmann::json note = {{"id", new_uuid_v4()}, {"user_id", user}, {"title", "Gone"},
                               {"deleted_at", "2026-03-16T10:00:00.000Z"}, {"content", {{"blocks", nlohmann::json::array()}}},
                               {"updated_at", "2026-03-16T10:00:00.000Z"}, {"synced", false}};
  const nlohmann::json queued = {{"entity_type", "task"}, {"entity_id", task["id"]}, {"operation", "create"},
                                 {"data", task}, {"timestamp", "2026-03-15T09:00:01.000Z"}, {"retry_count", 2}};
  const nlohmann::json cost = {{"id", new_uuid_v4()}, {"user_id", user}, {"provider", "openai"}, {"model", "gpt"},
                               {"cost", 0.0012}, {"created_at", "2026-03-15T09:00:00.000Z"}};
  {
    auto conn = bare_connection(file);
    apply_migrations(*conn, 0, 16);
    insert_as_old_release(*conn, "tasks", task);
    insert_as_old_release(*conn, "tasks", done_task);
    insert_as_old_release(*conn, "notes", note);
    insert_as_old_release(*conn, "syncQueue", queued);
    // The same entry is stored twice and gets the queue ids 1 and 2. The add after the upgrade
    // must then return 3.
    insert_as_old_release(*conn, "syncQueue", queued);
    insert_as_old_release(*conn, "ai_cost_tracking", cost);
    insert_as_old_release(*conn, "task_folders", {{"task_id", task["id"]}, {"folder_id", new_uuid_v4()},
                                                  {"created_at", "2026-03-15T09:00:00.000Z"}});
  }
  std::map<std::string, std::map<std::string, std::string>> before;
  {
    auto conn = bare_connection(file);
    before = all_rows(*conn);
    // The tables added by versions 1 through 16 total 32. Versions 18 and 19 bring the file to 36.
    ASSERT_EQ(read_shape(*conn).size(), 32u);
  }

  auto db = BrindleDB::open(file);
  EXPECT_EQ(db->version(), 20);
  auto shape = read_shape(db->sqlite());
  EXPECT_EQ(shape.size(), 36u);
  // These tables come from version 18, and the three index checks below come from version 17.
  for (const char* t : {"tags", "task_tags", "note_tags"}) EXPECT_TRUE(shape.count(t)) << t;
  EXPECT_TRUE(shape.at("tasks").indexes.count("tasks:[user_id+status]"));
  EXPECT_TRUE(shape.at("syncQueue").indexes.count("syncQueue:[timestamp+retry_count]"));
  EXPECT_TRUE(shape.at("ai_cost_tracking").indexes.count("ai_cost_tracking:[provider+model]"));

  // Every stored record is byte for byte what it was.
  auto after = all_rows(db->sqlite());
  // The raw stored text is compared, not parsed JSON, so any rewrite of a record during the
  // upgrade shows.
  for (const auto& [table, rows] : before) EXPECT_EQ(after.at(table), rows) << table;
  EXPECT_EQ(*db->tasks.get(task["id"]), task);
  EXPECT_EQ(*db->notes.get(note["id"]), note);

  // The new indexes serve the records that were already there.
  auto todo = db->tasks.query(Query::where("[user_id+status]").equals({user, "todo"}));
  ASSERT_EQ(todo.size(), 1u);
  EXPECT_EQ(todo[0], task);
  // Both copies of the queued entry match.
  EXPECT_EQ(db->syncQueue.count(Query::where("[entity_type+operation]").equals({"task", "create"})), 2u);
  EXPECT_EQ(db->syncQueue.count(Query::where("retry_count").equals(2)), 2u);
  EXPECT_EQ(db->ai_cost_tracking.count(Query::where("[provider+model]").equals({"openai", "gpt"})), 1u);
  // The search index holds what was stored before it existed, and recurring tasks have their index.
  EXPECT_EQ(db->sqlite().query_int("SELECT count(*) FROM tasks_search WHERE tasks_search MATCH 'ecrire rapp*'"), 1);
  EXPECT_EQ(db->sqlite().query_int("SELECT count(*) FROM notes_search WHERE notes_search MATCH 'gone'"), 1);
  // This index is looked up by name in sqlite_master, outside read_shape's filters.
  EXPECT_EQ(db->sqlite().query_int("SELECT count(*) FROM sqlite_master WHERE name = 'tasks:recurring'"), 1);
  // And the queue's ids carry on after the old ones.
  EXPECT_EQ(db->syncQueue.add(queued), 3);
}

// Records stored at version 5 predate the due_date index (version 6) and the board fields (version
// 7). Opening the file must fill those columns from the stored JSON.
TEST(Schema, FieldsIndexedFromVersion6And7AreFilledFromRecordsAlreadyStored) {
  TempDir dir;
  auto file = dir / "brindle.db";
  const std::string user = new_uuid_v4(), board = new_uuid_v4(), column = new_uuid_v4();
  nlohmann::json planned = testing::make_task(user, "todo", 1);
  // 08:00+02:00 is 06:00Z, which is below the 07:00Z bound used below. As text, "…T08" sorts above
  // "…T07", so the match shows that the index compares instants.
  planned["due_date"] = "2026-04-01T08:00:00+02:00";
  planned["board_id"] = board;
  planned["column_id"] = column;
  planned["board_position"] = 3;
  // A release that did not check moments may have left text that is none.
  nlohmann::json odd = testing::make_task(user, "todo", 2);
  // "banana" is text that parse_iso8601 refuses.
  odd["due_date"] = "banana";
  {
    auto conn = bare_connection(file);
    apply_migrations(*conn, 0, 5);
    insert_as_old_release(*conn, "tasks", planned);
    insert_as_old_release(*conn, "tasks", odd);
  }
  auto db = BrindleDB::open(file);
  auto due = db->tasks.query(Query::where("due_date").below("2026-04-01T07:00:00.000Z"));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0], planned);
  EXPECT_EQ(db->tasks.count(Query::where("[board_id+column_id]").equals({board, column})), 1u);
  EXPECT_EQ(db->tasks.count(Query::where("board_position").above(2)), 1u);
  // The odd record stays as it was, outside the due_date index.
  EXPECT_EQ(*db->tasks.get(odd["id"]), odd);
  // A where with no condition counts records that have a due_date entry. Only planned has one,
  // because "banana" is no moment.
  EXPECT_EQ(db->tasks.count(Query::where("due_date")), 1u);
}

}  // namespace
}  // namespace brindle::store
