// The local database's schema: the tables of the current version (kSchemaVersion) with their keys
// and indexes, and the migration steps that lead to it from version 1. Data only (plus the SQL it implies); safe on any thread.
//
// Layout of every table in SQLite: the key column "id" (TEXT for writer-supplied UUIDs, INTEGER
// AUTOINCREMENT for "++id" tables, so an id is never handed out twice), the whole record as JSON
// text in "record", and one real column per indexed field, named after the field, holding the
// value the indexes order by (moments as integer ms since 1970 UTC, booleans as 0/1). SQLite
// index names are "<table>:<index>", e.g. "tasks:[user_id+status]".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::store {

inline constexpr int kSchemaVersion = 20;

// The condition that marks a recurring task; a partial index ("tasks:recurring") holds the rows
// that meet it, and a query that repeats it word for word is answered from that index.
inline constexpr const char* kRecurringTask =
    "json_type(\"record\", '$.recurrence_rule') = 'text' AND json_extract(\"record\", '$.recurrence_rule') <> ''";

// Each of these tables has a full-text index "<table>_search" (FTS5, columns title and body) with
// the table's rowids, kept up to date by triggers in the same transaction as every write.
inline constexpr const char* kSearchableTables[] = {"tasks", "notes"};

// How an indexed field is held in its column, and what a record may carry in it (null or an
// absent field always means "not in this index").
enum class FieldKind {
  kText,     // JSON string            -> TEXT
  kMoment,   // ISO 8601 text          -> INTEGER ms since 1970 UTC ("" counts as absent)
  kBool,     // JSON true/false        -> INTEGER 0/1
  kInteger,  // JSON integral number   -> INTEGER
  kNumber,   // any JSON number        -> INTEGER or REAL
};

const char* to_string(FieldKind kind);

enum class KeyKind {
  kUuid,           // "id": supplied by the writer, a UUID string
  kAutoIncrement,  // "++id": assigned by the database, strictly increasing, never reused
};

struct ColumnDef {
  std::string field;
  FieldKind kind;
  int since;  // schema version that added the column
};

struct IndexDef {
  std::string name;                 // as written in the schema: "status" or "[user_id+status]"
  std::vector<std::string> fields;  // one field, or the compound's fields in order
  int since;
  bool compound() const { return fields.size() > 1; }
};

struct TableDef {
  std::string name;
  KeyKind key;
  int since;
  std::vector<ColumnDef> columns;  // every indexed field, in order of first mention
  std::vector<IndexDef> indexes;

  // nullptr when unknown. Index names may be given with or without the compound's brackets.
  const IndexDef* find_index(std::string_view name) const;
  const ColumnDef* find_column(std::string_view field) const;
};

// The tables of the current version, in the order of the schema's listing.
const std::vector<TableDef>& tables();
// nullptr when `name` is not one of them.
const TableDef* find_table(std::string_view name);

// The kind of an indexed field (the same in every table); nullopt for a field no table indexes.
std::optional<FieldKind> field_kind(std::string_view field);

// Quotes an identifier taken from the schema for SQL ("tasks" -> "\"tasks\"").
std::string quote_identifier(std::string_view name);

// SQL that creates the whole current schema on an empty database (a new device).
std::vector<std::string> current_schema_sql();

// SQL of migration step `version` (1..20), run on a database at version-1. Steps only create
// tables, add columns and create indexes. An added column starts empty and is then derived from
// each row's stored record by the SQL function brindle_index_value(record, field) — see
// database.cpp — which reads the record and never rewrites it.
std::vector<std::string> migration_step_sql(int version);

}  // namespace brindle::store
