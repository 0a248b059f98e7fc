/*
 * Turns the schema listing below into table definitions and the SQL that creates or migrates them.
 * table_specs names each table with its key kind, the version that brought it and its indexes.
 * build_tables splits each index name into its fields, gives indexes without a version a default,
 * and derives one column per indexed field, checking every field against field_kinds. tables()
 * builds that result once and keeps it. current_schema_sql creates everything at kSchemaVersion
 * for an empty database, while migration_step_sql emits one version's new tables, columns (filled
 * from stored records), indexes and search tables.
 */
#include "store/schema.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace brindle::store {
namespace {

// The kind of every indexed field. A field name means the same thing in every table, so one
// list serves them all; a field missing here is a mistake caught when the table list is built.
const std::map<std::string, FieldKind, std::less<>>& field_kinds() {
  // Built once, on first use, by the lambda. The transparent std::less<> lets field_kind look a
  // std::string_view up without building a std::string.
  static const std::map<std::string, FieldKind, std::less<>> kinds = [] {
    std::map<std::string, FieldKind, std::less<>> m;
    // emplace leaves an existing entry alone, so a field named in two of these lists would keep
    // the kind of the first list.
    for (const char* f :
         {"user_id", "status", "priority", "parent_task_id", "board_id", "column_id", "entity_type", "entity_id",
          "operation", "prompt_hash", "parent_folder_id", "task_id", "folder_id", "note_id", "activity_type",
          "session_type", "resource_type", "resource_id", "owner_id", "shared_with_user_id", "parent_comment_id",
          "category", "template_id", "session_id", "notification_type", "url", "platform", "session_token", "email",
          "ip_address", "device_fingerprint", "event_type", "model", "provider", "name", "tag_id", "source"})
      m.emplace(f, FieldKind::kText);
    for (const char* f : {"created_at", "updated_at", "due_date", "start_time", "end_time", "timestamp", "expires_at",
                          "reminder_time", "completed_at", "used_at", "last_seen_at", "fetched_at",
                          "last_activity_at", "last_used_at", "deleted_at"})
      m.emplace(f, FieldKind::kMoment);
    for (const char* f : {"synced", "is_suspicious", "is_active", "is_sent", "is_dismissed", "is_default",
                          "is_done_column", "is_public", "is_predefined", "read", "totp_enabled", "is_favorite"})
      m.emplace(f, FieldKind::kBool);
    for (const char* f : {"retry_count", "usage_count", "version_number"}) m.emplace(f, FieldKind::kInteger);
    // Positions may fall between two others when a card is dropped, so they need not be whole.
    for (const char* f : {"board_position", "position"}) m.emplace(f, FieldKind::kNumber);
    return m;
  }();
  return kinds;
}

// An index as listed, with the version that brought it when that differs from the default:
// single-field indexes arrive with their table; compound ones arrived together at version 17,
// except the folder links' (version 4) and those of tables born later (with their table).
struct IndexSpec {
  // Either one field ("status") or a bracketed compound ("[user_id+status]"); split_fields turns
  // it into the field list.
  const char* name;
  // 0 means "use the default", which build_tables resolves: the table's version for a single
  // field, max(table version, 17) for a compound.
  int since = 0;
};

struct TableSpec {
  const char* name;
  KeyKind key;
  // The schema version whose migration step creates this table whole; earlier steps skip it.
  int since;
  std::vector<IndexSpec> indexes;
};

// One-letter aliases keep each table's line in the listing short.
constexpr KeyKind U = KeyKind::kUuid;
constexpr KeyKind A = KeyKind::kAutoIncrement;

// The current schema. History lives in the `since` numbers: never edit a past entry, add
// new tables or indexes with the next version number.
const std::vector<TableSpec>& table_specs() {
  // tables(), current_schema_sql and migration_step_sql all keep this order. Example of the
  // version rules for tasks: {"due_date", 6} makes the due_date column arrive at 6, and
  // "[user_id+due_date]" defaults to max(1, 17) = 17, so the column keeps 6. deleted_at appears
  // only in the version-20 compound, so its column arrives at 20.
  static const std::vector<TableSpec> specs = {
      {"tasks", U, 1, {{"user_id"}, {"status"}, {"priority"}, {"parent_task_id"}, {"due_date", 6}, {"start_time", 6},
                       {"board_id", 7}, {"column_id", 7}, {"board_position", 7}, {"created_at"}, {"updated_at"},
                       {"synced"}, {"[user_id+status]"}, {"[user_id+priority]"}, {"[user_id+due_date]"},
                       {"[board_id+column_id]"}, {"[user_id+synced]"},
                       // The pages' windows: a user's live tasks, last edited first; the status
                       // and priority ride along so that counting and skipping need no record.
                       {"[user_id+deleted_at+updated_at+status+priority]", 20}}},
      {"notes", U, 1, {{"user_id"}, {"created_at"}, {"updated_at"}, {"synced"}, {"[user_id+synced]"},
                       {"[user_id+updated_at]"}, {"[user_id+deleted_at+updated_at]", 20}}},
      {"syncQueue", A, 1, {{"entity_type"}, {"entity_id"}, {"timestamp"}, {"[entity_type+operation]"},
                           {"[timestamp+retry_count]"}, {"retry_count", 17}}},
      {"ai_cache", A, 1, {{"prompt_hash"}, {"created_at"}, {"expires_at"}}},
      {"folders", U, 2, {{"user_id"}, {"parent_folder_id"}, {"created_at"}, {"updated_at"}, {"synced"},
                         {"[user_id+synced]"}, {"[user_id+parent_folder_id]"}}},
      {"task_folders", A, 2, {{"task_id"}, {"folder_id"}, {"[task_id+folder_id]", 4}, {"created_at"}}},
      {"note_folders", A, 2, {{"note_id"}, {"folder_id"}, {"[note_id+folder_id]", 4}, {"created_at"}}},
      {"user_activities", U, 3, {{"user_id"}, {"activity_type"}, {"created_at"}, {"is_suspicious"},
                                 {"[user_id+activity_type]"}, {"[user_id+created_at]"}}},
      {"user_themes", U, 3, {{"user_id"}, {"is_active"}, {"created_at"}, {"updated_at"}, {"[user_id+is_active]"}}},
      {"reminders", U, 5, {{"user_id"}, {"task_id"}, {"reminder_time"}, {"is_sent"}, {"is_dismissed"}, {"synced"},
                           {"[user_id+is_sent]"}, {"[task_id+is_dismissed]"}, {"[user_id+reminder_time]"}}},
      {"time_blocks", U, 6, {{"user_id"}, {"task_id"}, {"start_time"}, {"end_time"}, {"created_at"}, {"updated_at"},
                             {"synced"}, {"[user_id+start_time]"}, {"[user_id+task_id]"}}},
      {"boards", U, 7, {{"user_id"}, {"is_default"}, {"created_at"}, {"updated_at"}, {"synced"},
                        {"[user_id+is_default]"}}},
      {"board_columns", U, 7, {{"board_id"}, {"user_id"}, {"position"}, {"is_done_column"}, {"created_at"},
                               {"updated_at"}, {"synced"}, {"[board_id+position]"}}},
      {"pomodoro_sessions", U, 8, {{"user_id"}, {"task_id"}, {"session_type"}, {"completed_at"}, {"created_at"},
                                   {"synced"}, {"[user_id+task_id]"}, {"[user_id+completed_at]"},
                                   {"[user_id+session_type]"}}},
      {"shares", U, 9, {{"resource_type"}, {"resource_id"}, {"owner_id"}, {"shared_with_user_id"},
                        {"[resource_type+resource_id]"}, {"created_at"}, {"synced"}, {"[owner_id+resource_type]"},
                        {"[shared_with_user_id+resource_type]"}}},
      {"comments", U, 9, {{"resource_type"}, {"resource_id"}, {"user_id"}, {"parent_comment_id"},
                          {"[resource_type+resource_id]"}, {"created_at"}, {"synced"}, {"[user_id+resource_id]"},
                          {"[resource_id+created_at]"}}},
      {"project_templates", U, 10, {{"user_id"}, {"category"}, {"is_public"}, {"is_predefined"}, {"usage_count"},
                                    {"created_at"}, {"updated_at"}, {"synced"}, {"[category+is_public]"},
                                    {"[user_id+category]"}}},
      {"template_favorites", U, 10, {{"user_id"}, {"template_id"}, {"[user_id+template_id]"}, {"created_at"},
                                     {"synced"}}},
      {"template_usage", U, 10, {{"user_id"}, {"template_id"}, {"used_at"}, {"synced"}, {"[user_id+used_at]"}}},
      {"presence", U, 11, {{"user_id"}, {"resource_type"}, {"resource_id"}, {"session_id"},
                           {"[resource_type+resource_id]"}, {"last_seen_at"}, {"[user_id+resource_id]"}}},
      {"resource_versions", U, 11, {{"resource_type"}, {"resource_id"}, {"version_number"}, {"user_id"},
                                    {"[resource_type+resource_id+version_number]"}, {"created_at"},
                                    {"[resource_id+created_at]"}}},
      {"resource_notifications", U, 11, {{"user_id"}, {"resource_type"}, {"resource_id"}, {"notification_type"},
                                         {"read"}, {"created_at"}, {"[user_id+read]"}, {"[user_id+created_at]"},
                                         {"[user_id+notification_type]"}}},
      {"embedding_queue", U, 12, {{"resource_type"}, {"resource_id"}, {"user_id"}, {"status"},
                                  {"[resource_type+resource_id]"}, {"created_at"}, {"[user_id+status]"},
                                  {"[status+created_at]"}}},
      {"semantic_search_logs", U, 12, {{"user_id"}, {"created_at"}, {"[user_id+created_at]"}}},
      {"voice_notes", U, 13, {{"user_id"}, {"note_id"}, {"status"}, {"created_at"}, {"updated_at"}, {"synced"},
                              {"[user_id+status]"}, {"[user_id+created_at]"}}},
      {"github_metadata_cache", U, 14, {{"url"}, {"platform"}, {"resource_type"}, {"fetched_at"}, {"created_at"},
                                        {"updated_at"}, {"[platform+resource_type]"}}},
      {"user_sessions", U, 15, {{"user_id"}, {"session_token"}, {"is_active"}, {"expires_at"}, {"created_at"},
                                {"last_activity_at"}, {"[user_id+is_active]"}, {"[user_id+expires_at]"}}},
      {"login_history", U, 15, {{"user_id"}, {"email"}, {"status"}, {"is_suspicious"}, {"ip_address"},
                                {"created_at"}, {"[user_id+status]"}, {"[user_id+created_at]"},
                                {"[email+created_at]"}}},
      {"user_mfa_settings", U, 15, {{"user_id"}, {"totp_enabled"}, {"created_at"}, {"updated_at"},
                                    {"[user_id+totp_enabled]"}}},
      {"security_events", U, 15, {{"user_id"}, {"event_type"}, {"created_at"}, {"[user_id+event_type]"},
                                  {"[user_id+created_at]"}}},
      {"trusted_devices", U, 15, {{"user_id"}, {"device_fingerprint"}, {"is_active"},
                                  {"[user_id+device_fingerprint]"}, {"created_at"}, {"last_used_at"},
                                  {"[user_id+is_active]"}}},
      {"ai_cost_tracking", U, 16, {{"user_id"}, {"model"}, {"provider"}, {"created_at"}, {"[user_id+provider]"},
                                   {"[user_id+created_at]"}, {"[provider+model]"}}},
      {"tags", U, 18, {{"user_id"}, {"name"}, {"usage_count"}, {"is_favorite"}, {"created_at"}, {"updated_at"},
                       {"synced"}, {"[user_id+name]"}, {"[user_id+is_favorite]"}, {"[user_id+usage_count]"},
                       {"[user_id+synced]"}}},
      {"task_tags", A, 18, {{"task_id"}, {"tag_id"}, {"[task_id+tag_id]"}, {"created_at"}}},
      {"note_tags", A, 18, {{"note_id"}, {"tag_id"}, {"[note_id+tag_id]"}, {"created_at"}}},
      // Where each user's last completed pull of each backend table ended (store/change_pull.h).
      {"pull_cursors", U, 19, {{"[user_id+source]"}}},
  };
  return specs;
}

// Text kept searchable beside a table: an FTS5 table "<table>_search" (columns title, body) whose
// rowids are the table's, kept equal to it by triggers, so every write of a record updates its
// search entry in the same transaction. Accents and case are ignored; two- and three-letter prefix
// indexes keep search-as-you-type cheap.
struct SearchSpec {
  const char* table;
  const char* title_field;
  const char* body_field;
  int since;
};

const std::vector<SearchSpec>& search_specs() {
  static const std::vector<SearchSpec> specs = {{"tasks", "title", "description", 20}, {"notes", "title", "content", 20}};
  return specs;
}

// Returns a SQL expression, not a value. `row` is the alias the record is read through: "new"
// inside a trigger, the table's own name when filling. For ("new", "title") it yields CASE
// json_type(new."record", '$.title') WHEN 'text' THEN json_extract(new."record", '$.title') END.
// With no ELSE, an absent, null or non-text field gives NULL, which FTS5 stores as empty.
std::string text_of_record(const char* row, const char* field) {
  // Only text is indexed: a number or an object in the field is not something a person searches.
  return std::string("CASE json_type(") + row + ".\"record\", '$." + field + "') WHEN 'text' THEN json_extract(" + row +
         ".\"record\", '$." + field + "') END";
}

// The search tables, their triggers and the recurring-task index born at `version`; `fill` also
// indexes the rows already stored (a migration; a new database has none).
std::vector<std::string> derived_sql(int version, bool fill) {
  std::vector<std::string> out;
  for (const SearchSpec& s : search_specs()) {
    // Only the search tables born at exactly this version. current_schema_sql calls this for every
    // version 1..kSchemaVersion, so each one is created once.
    if (s.since != version) continue;
    const std::string table = quote_identifier(s.table);
    const std::string search = quote_identifier(std::string(s.table) + "_search");
    const std::string values = text_of_record("new", s.title_field) + ", " + text_of_record("new", s.body_field);
    // Trigger names come out as "tasks:search:insert", "tasks:search:update" and
    // "tasks:search:delete".
    const std::string trigger = std::string(s.table) + ":search:";
    out.push_back("CREATE VIRTUAL TABLE " + search +
                  " USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3')");
    // new.rowid is SQLite's rowid. For UUID-keyed tables this is the implicit rowid, not "id", so
    // the search table is joined on rowid.
    out.push_back("CREATE TRIGGER " + quote_identifier(trigger + "insert") + " AFTER INSERT ON " + table +
                  " BEGIN INSERT INTO " + search + " (rowid, title, body) VALUES (new.rowid, " + values + "); END");
    // UPDATE OF "record" fires only when an update assigns the record column, so writes that touch
    // only index columns leave the search entry alone. Delete-then-insert replaces the entry
    // rather than adding a second one.
    out.push_back("CREATE TRIGGER " + quote_identifier(trigger + "update") + " AFTER UPDATE OF \"record\" ON " + table +
                  " BEGIN DELETE FROM " + search + " WHERE rowid = old.rowid; INSERT INTO " + search +
                  " (rowid, title, body) VALUES (new.rowid, " + values + "); END");
    out.push_back("CREATE TRIGGER " + quote_identifier(trigger + "delete") + " AFTER DELETE ON " + table +
                  " BEGIN DELETE FROM " + search + " WHERE rowid = old.rowid; END");
    // During a migration the table may already hold rows that the new triggers never saw, so they
    // are indexed here in one INSERT … SELECT, reading through the table's name as alias.
    if (fill) {
      std::string stored = text_of_record(s.table, s.title_field) + ", " + text_of_record(s.table, s.body_field);
      out.push_back("INSERT INTO " + search + " (rowid, title, body) SELECT rowid, " + stored + " FROM " + table);
    }
  }
  // The partial index's WHERE repeats kRecurringTask, whose "record" is unqualified. A query must
  // repeat it word for word to be answered from this index.
  if (version == 20)
    // The calendar expands recurring tasks whatever their first date: this keeps finding them cheap.
    out.push_back("CREATE INDEX \"tasks:recurring\" ON \"tasks\" (\"user_id\") WHERE " + std::string(kRecurringTask));
  return out;
}

// "[user_id+status]" gives {"user_id", "status"}, and "status" gives {"status"}. Brackets are
// stripped only when both ends carry them. A name without '+' yields a single field.
std::vector<std::string> split_fields(std::string_view name) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = name.find('+', start);
    out.emplace_back(name.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return out;
}

std::vector<TableDef> build_tables() {
  std::vector<TableDef> out;
  for (const TableSpec& spec : table_specs()) {
    // Columns and indexes start empty and are filled from the index list below.
    TableDef table{spec.name, spec.key, spec.since, {}, {}};
    for (const IndexSpec& is : spec.indexes) {
      IndexDef index{is.name, split_fields(is.name), is.since};
      // Example: folders (since 2) with "[user_id+synced]" and no version gets max(2, 17) = 17.
      // pull_cursors (since 19) with "[user_id+source]" gets max(19, 17) = 19.
      if (index.since == 0) index.since = index.compound() ? std::max(spec.since, 17) : spec.since;
      for (const std::string& field : index.fields) {
        auto kind = field_kinds().find(field);
        // tables() builds lazily, so this logic_error surfaces on the first call to tables(),
        // find_table, current_schema_sql or migration_step_sql. A listed field without a kind is
        // therefore found before any SQL runs.
        if (kind == field_kinds().end()) throw std::logic_error("schema: no kind for field " + field);
        auto column = std::find_if(table.columns.begin(), table.columns.end(),
                                   [&](const ColumnDef& c) { return c.field == field; });
        // A field's column arrives with the earliest index that uses it. Later indexes may only
        // lower its version, so every index finds its columns already present at its own version.
        if (column == table.columns.end()) table.columns.push_back({field, kind->second, index.since});
        else column->since = std::min(column->since, index.since);
      }
      table.indexes.push_back(std::move(index));
    }
    out.push_back(std::move(table));
  }
  return out;
}

// Moments, booleans and integers all land in INTEGER through the default case. NUMERIC keeps
// fractional positions as REAL and whole ones as INTEGER.
const char* column_type(FieldKind kind) {
  switch (kind) {
    case FieldKind::kText: return "TEXT";
    case FieldKind::kNumber: return "NUMERIC";
    default: return "INTEGER";
  }
}

// The SQLite name joins table and index, e.g. "tasks:[user_id+status]". quote_identifier makes the
// colon, brackets and plus legal. Columns follow the fields' listed order, which is what lets a
// compound index serve a sort on its leading fields.
std::string index_sql(const TableDef& table, const IndexDef& index) {
  std::string sql = "CREATE INDEX " + quote_identifier(table.name + ":" + index.name) + " ON " +
                    quote_identifier(table.name) + " (";
  for (std::size_t i = 0; i < index.fields.size(); ++i) {
    if (i) sql += ", ";
    sql += quote_identifier(index.fields[i]);
  }
  return sql + ")";
}

// The table with the columns and indexes it had at `version`.
std::vector<std::string> create_table_sql(const TableDef& table, int version) {
  std::string sql = "CREATE TABLE " + quote_identifier(table.name) + " (";
  // NOT NULL matters for the TEXT key because SQLite accepts NULL in a non-INTEGER primary key
  // column. The INTEGER key is the rowid alias.
  sql += table.key == KeyKind::kAutoIncrement ? "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT"
                                              : "\"id\" TEXT PRIMARY KEY NOT NULL";
  sql += ", \"record\" TEXT NOT NULL";
  // Only the columns that existed at `version`, so a table created by an old migration step gets
  // later columns through their own ALTER TABLE steps.
  for (const ColumnDef& c : table.columns)
    if (c.since <= version) sql += ", " + quote_identifier(c.field) + " " + column_type(c.kind);
  sql += ")";
  std::vector<std::string> out{sql};
  for (const IndexDef& index : table.indexes)
    if (index.since <= version) out.push_back(index_sql(table, index));
  return out;
}

}  // namespace

const char* to_string(FieldKind kind) {
  switch (kind) {
    case FieldKind::kText: return "text";
    case FieldKind::kMoment: return "ISO 8601 moment";
    case FieldKind::kBool: return "boolean";
    case FieldKind::kInteger: return "integer";
    case FieldKind::kNumber: return "number";
  }
  // Reached only for a value outside the five enumerators, for example one produced by a cast.
  return "?";
}

std::optional<FieldKind> field_kind(std::string_view field) {
  auto it = field_kinds().find(field);
  if (it == field_kinds().end()) return std::nullopt;
  return it->second;
}

// Linear scan in listing order. The second test accepts a compound name given without brackets:
// "user_id+status" (14 characters) matches "[user_id+status]" (16) when it equals the text
// starting at position 1.
const IndexDef* TableDef::find_index(std::string_view name) const {
  for (const IndexDef& index : indexes) {
    if (index.name == name) return &index;
    if (index.compound() && name.size() + 2 == index.name.size() && index.name.compare(1, name.size(), name) == 0)
      return &index;
  }
  return nullptr;
}

const ColumnDef* TableDef::find_column(std::string_view field) const {
  for (const ColumnDef& c : columns)
    if (c.field == field) return &c;
  return nullptr;
}

// Built once, on the first call. If build_tables throws, the static stays uninitialised and the
// next call tries again.
const std::vector<TableDef>& tables() {
  static const std::vector<TableDef> all = build_tables();
  return all;
}

const TableDef* find_table(std::string_view name) {
  for (const TableDef& t : tables())
    if (t.name == name) return &t;
  return nullptr;
}

// Doubles each embedded double quote, as SQL requires: a"b becomes "a""b".
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// All tables come first, because the search triggers and the recurring index created afterwards
// refer to them. fill is false because a new database has no rows to index.
std::vector<std::string> current_schema_sql() {
  std::vector<std::string> out;
  for (const TableDef& table : tables())
    for (std::string& sql : create_table_sql(table, kSchemaVersion)) out.push_back(std::move(sql));
  for (int v = 1; v <= kSchemaVersion; ++v)
    for (std::string& sql : derived_sql(v, false)) out.push_back(std::move(sql));
  return out;
}

std::vector<std::string> migration_step_sql(int version) {
  // A step outside 1..kSchemaVersion throws std::out_of_range instead of returning empty SQL that
  // would silently advance the version.
  if (version < 1 || version > kSchemaVersion) throw std::out_of_range("no migration step " + std::to_string(version));
  std::vector<std::string> out;
  for (const TableDef& table : tables()) {
    // A table born at this version is created whole, with every column and index up to this
    // version. continue stops its columns and indexes from being added a second time below.
    if (table.since == version) {
      for (std::string& sql : create_table_sql(table, version)) out.push_back(std::move(sql));
      continue;
    }
    // Tables born in later steps do not exist yet, and their own step creates them.
    if (table.since > version) continue;
    for (const ColumnDef& c : table.columns) {
      if (c.since != version) continue;
      // A field indexed from this version on gets its column, filled from the records already
      // stored. Deriving an index column reads each record; the record itself is not rewritten.
      out.push_back("ALTER TABLE " + quote_identifier(table.name) + " ADD COLUMN " + quote_identifier(c.field) + " " +
                    column_type(c.kind));
      // The backfill must follow the ALTER TABLE and precede the index creation below, so the new
      // index is built over filled values. Example: step 6 adds tasks.due_date and start_time,
      // fills both, then creates "tasks:due_date" and "tasks:start_time".
      out.push_back("UPDATE " + quote_identifier(table.name) + " SET " + quote_identifier(c.field) +
                    " = brindle_index_value(\"record\", '" + c.field + "')");
    }
    for (const IndexDef& index : table.indexes)
      if (index.since == version) out.push_back(index_sql(table, index));
  }
  // Appended after every table step, so the fill and triggers see the columns this step added.
  for (std::string& sql : derived_sql(version, true)) out.push_back(std::move(sql));
  return out;
}

}  // namespace brindle::store
