// RecordWindow: the part of a list a page shows, read from SQLite with the table's indexes. A page
// never holds a whole table: it asks for the rows it draws (an offset and a limit under its filters
// and order) and the number of rows that match, and asks again when the store's events say a
// record changed. Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/record_codec.h"
#include "store/table.h"

namespace brindle::store {

struct Window {
  std::int64_t total = 0;   // rows matching the filters
  std::int64_t offset = 0;  // position of rows[0] among them
  std::vector<nlohmann::json> rows;

  nlohmann::json to_json() const;  // {total, offset, rows}
};

// The full-text condition for what a person typed: each word must begin a word of the title or
// body, accents and case aside ("tach ete" finds "Tâches de l'été"). nullopt when nothing
// searchable was typed (blank, or punctuation only).
std::optional<std::string> search_expression(std::string_view typed);

// Built by a store from its own conditions and the values a page sent; the conditions are the
// store's SQL over the columns of `table` (alias "r"), every value goes through a bound parameter.
class WindowQuery {
 public:
  explicit WindowQuery(Table& table) : table_(table) {}

  WindowQuery& where(std::string condition, std::vector<SqlValue> values = {});
  // Keeps the rows whose search entry matches what was typed (the table must have a search index);
  // blank text adds nothing.
  WindowQuery& matching(std::string_view typed);
  // `order` is an ORDER BY list; the row number breaks ties last (newest first), so pages never
  // see rows swap, and an index ending in the order's columns serves it without a sort.
  WindowQuery& order_by(std::string order);

  Window run(std::int64_t offset, std::int64_t limit);

 private:
  std::string where_sql() const;

  Table& table_;
  std::vector<std::string> conditions_;
  std::vector<SqlValue> values_;
  std::string order_ = "r.rowid DESC";
};

// The offset and limit a page asked for, checked: offset >= 0, 1 <= limit <= `max_limit`.
struct WindowBounds {
  std::int64_t offset = 0;
  std::int64_t limit = 100;
};
WindowBounds window_bounds(const nlohmann::json& query, std::int64_t default_limit, std::int64_t max_limit);

}  // namespace brindle::store
