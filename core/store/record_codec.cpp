/*
 * Turns JSON field values into SqlValue column values through one private converter, convert,
 * which answers nullopt for a wrong type and a NULL SqlValue for null. column_value refuses a
 * wrong type with kInvalidRecord, derive_column_value turns it into NULL, and lookup_value also
 * accepts the stored integer forms of moments and booleans but refuses anything that converts to
 * NULL. to_json and bind_value carry a SqlValue back out, to JSON or to a Statement parameter.
 */
#include "store/record_codec.h"

#include <cmath>
#include <optional>

#include "store/moment.h"
#include "store/store_error.h"

namespace brindle::store {
namespace {

using Json = nlohmann::json;

// nullopt: wrong type. A NULL SqlValue: absent from the index.
std::optional<SqlValue> convert(FieldKind kind, const Json& v) {
  // Null is answered before the kind is looked at, so a null field of any kind gives NULL rather
  // than a type error.
  if (v.is_null()) return SqlValue{};
  switch (kind) {
    case FieldKind::kText:
      if (v.is_string()) return SqlValue{v.get<std::string>()};
      return std::nullopt;
    case FieldKind::kMoment: {
      if (!v.is_string()) return std::nullopt;
      const std::string& text = v.get_ref<const std::string&>();
      // An empty string counts as absent, like null; any other text must parse as ISO 8601 and is
      // kept as integer epoch milliseconds.
      if (text.empty()) return SqlValue{};
      auto moment = parse_iso8601(text);
      if (!moment) return std::nullopt;
      return SqlValue{to_epoch_ms(*moment)};
    }
    case FieldKind::kBool:
      // Booleans are kept as the integers 1 and 0.
      if (v.is_boolean()) return SqlValue{std::int64_t{v.get<bool>() ? 1 : 0}};
      return std::nullopt;
    case FieldKind::kInteger:
      if (v.is_number_integer()) {
        // An unsigned value above INT64_MAX, such as 2^63, cannot be held by int64_t, so it is
        // refused.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
          return std::nullopt;
        return SqlValue{v.get<std::int64_t>()};
      }
      if (v.is_number_float()) {
        double d = v.get<double>();
        // A float counts only when whole and under 9e15 in magnitude, where a double still holds
        // every integer exactly: 3.0 gives 3, while 3.5 and 1e16 are refused.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15)
          return SqlValue{static_cast<std::int64_t>(d)};
      }
      return std::nullopt;
    case FieldKind::kNumber:
      if (v.is_number_integer()) {
        // Unlike kInteger, a number column keeps an unsigned value too large for int64_t as a
        // double instead of refusing it.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
          return SqlValue{v.get<double>()};
        return SqlValue{v.get<std::int64_t>()};
      }
      if (v.is_number_float() && std::isfinite(v.get<double>())) return SqlValue{v.get<double>()};
      return std::nullopt;
  }
  return std::nullopt;
}

// Cuts a value's JSON text for error messages: a dump longer than 60 characters keeps its first 57
// plus "...", so at most 60 are shown; invalid UTF-8 is replaced instead of throwing.
std::string shown(const Json& v) {
  std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

}  // namespace

SqlValue column_value(const TableDef& table, const ColumnDef& column, const Json& record) {
  auto it = record.find(column.field);
  if (it == record.end()) return SqlValue{};
  auto value = convert(column.kind, *it);
  // The article "an" is chosen only for kInteger; every other kind gets "a".
  if (!value)
    throw Error(codes::kInvalidRecord, table.name + "." + column.field + " must be " +
                                           (column.kind == FieldKind::kInteger ? "an " : "a ") + to_string(column.kind) +
                                           " or null, not " + shown(*it));
  return std::move(*value);
}

SqlValue derive_column_value(FieldKind kind, const Json& value) {
  auto converted = convert(kind, value);
  return converted ? std::move(*converted) : SqlValue{};
}

SqlValue lookup_value(const TableDef& table, const ColumnDef& column, const Json& value) {
  std::optional<SqlValue> out;
  // Integer milliseconds for a moment and 0 or 1 for a boolean are taken as they are stored; any
  // other integer for a bool column falls through to convert and is refused there.
  if (column.kind == FieldKind::kMoment && value.is_number_integer()) out = SqlValue{value.get<std::int64_t>()};
  else if (column.kind == FieldKind::kBool && value.is_number_integer() &&
           (value.get<std::int64_t>() == 0 || value.get<std::int64_t>() == 1))
    out = SqlValue{value.get<std::int64_t>()};
  else out = convert(column.kind, value);
  // A value that converts to NULL (null, or "" for a moment) is refused like a wrong type, since a
  // look-up needs a value to compare.
  if (!out || std::holds_alternative<std::monostate>(*out))
    throw Error(codes::kInvalidQuery, table.name + ": look-up on " + column.field + " needs a " +
                                          to_string(column.kind) + ", not " + shown(value));
  return std::move(*out);
}

// A NULL SqlValue becomes JSON null.
Json to_json(const SqlValue& value) {
  if (auto i = std::get_if<std::int64_t>(&value)) return *i;
  if (auto d = std::get_if<double>(&value)) return *d;
  if (auto s = std::get_if<std::string>(&value)) return *s;
  return nullptr;
}

void bind_value(Statement& stmt, int index, const SqlValue& value) {
  if (auto i = std::get_if<std::int64_t>(&value)) stmt.bind_int(index, *i);
  else if (auto d = std::get_if<double>(&value)) stmt.bind_double(index, *d);
  else if (auto s = std::get_if<std::string>(&value)) stmt.bind_text(index, *s, true);
  else stmt.bind_null(index);
}

}  // namespace brindle::store
