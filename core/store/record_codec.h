// How a record's indexed fields become column values, and how look-up values are checked against
// a column. Used by Table (writes and queries) and by the migration steps (deriving a new column
// from stored records). Pure functions; core thread only where a Statement is involved.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <variant>

#include "store/schema.h"
#include "store/sqlite_handle.h"

namespace brindle::store {

// A value bound to or read from a column: NULL, integer, real or text.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// The column value of `column` in `record` (an object). An absent or null field (or "" for a
// moment) gives NULL: the record is then simply not in that index. Throws brindle::Error
// (codes::kInvalidRecord, "<table>.<field> must be ...") when the field has the wrong type.
SqlValue column_value(const TableDef& table, const ColumnDef& column, const nlohmann::json& record);

// Same conversion for records already stored, where nothing may be refused: a value of the wrong
// type gives NULL (the record stays, outside that index).
SqlValue derive_column_value(FieldKind kind, const nlohmann::json& value);

// A look-up value for `column`: the field's own JSON form (moments also as integer ms, booleans
// also as 0/1). Throws brindle::Error(codes::kInvalidQuery) for null or a value of the wrong type.
SqlValue lookup_value(const TableDef& table, const ColumnDef& column, const nlohmann::json& value);

// The same value as JSON (for json_each look-ups): integers, reals and texts as themselves.
nlohmann::json to_json(const SqlValue& value);

void bind_value(Statement& stmt, int index, const SqlValue& value);

}  // namespace brindle::store
