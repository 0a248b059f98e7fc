#include "store/record_window.h"

#include <cctype>

#include "bridge/error.h"

namespace brindle::store {

using Json = nlohmann::json;

Json Window::to_json() const { return {{"total", total}, {"offset", offset}, {"rows", rows}}; }

std::optional<std::string> search_expression(std::string_view typed) {
  std::string out;
  std::size_t i = 0;
  while (i < typed.size()) {
    while (i < typed.size() && (typed[i] == ' ' || typed[i] == '\t' || typed[i] == '\n' || typed[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < typed.size() && !(typed[i] == ' ' || typed[i] == '\t' || typed[i] == '\n' || typed[i] == '\r')) ++i;
    std::string_view word = typed.substr(start, i - start);
    // A word with no letter or digit gives the tokenizer nothing to look for.
    bool searchable = false;
    for (unsigned char c : word) searchable = searchable || c >= 0x80 || std::isalnum(c);
    if (!searchable) continue;
    // Each word is one quoted phrase (quotes doubled inside), so nothing typed is read as FTS
    // syntax; the trailing * makes its last token a prefix.
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : word) {
      if (c == '"') out += '"';
      out += c;
    }
    out += "\"*";
  }
  if (out.empty()) return std::nullopt;
  return out;
}

WindowQuery& WindowQuery::where(std::string condition, std::vector<SqlValue> values) {
  conditions_.push_back("(" + std::move(condition) + ")");
  for (auto& v : values) values_.push_back(std::move(v));
  return *this;
}

WindowQuery& WindowQuery::matching(std::string_view typed) {
  auto expression = search_expression(typed);
  if (!expression) return *this;
  return where("r.rowid IN (SELECT rowid FROM " + quote_identifier(table_.name() + "_search") + " WHERE " +
                   quote_identifier(table_.name() + "_search") + " MATCH ?)",
               {SqlValue{*expression}});
}

WindowQuery& WindowQuery::order_by(std::string order) {
  order_ = std::move(order) + ", r.rowid DESC";
  return *this;
}

std::string WindowQuery::where_sql() const {
  std::string sql;
  for (const auto& c : conditions_) sql += (sql.empty() ? "WHERE " : " AND ") + c;
  return sql;
}

Window WindowQuery::run(std::int64_t offset, std::int64_t limit) {
  Window w;
  w.offset = offset;
  const std::string where = where_sql();
  w.total = table_.count_where(where, values_);
  if (offset < w.total) {
    std::vector<SqlValue> values = values_;
    values.emplace_back(limit);
    values.emplace_back(offset);
    // The rows of the window are found first (on an index alone when it holds every column the
    // conditions and the order name), and only those records are read.
    w.rows = table_.select("WHERE r.rowid IN (SELECT r.rowid FROM " + quote_identifier(table_.name()) + " AS r " + where +
                               " ORDER BY " + order_ + " LIMIT ? OFFSET ?) ORDER BY " + order_,
                           values);
  }
  return w;
}

WindowBounds window_bounds(const Json& query, std::int64_t default_limit, std::int64_t max_limit) {
  WindowBounds b{0, default_limit};
  auto whole = [&](const char* field, std::int64_t low, std::int64_t high, std::int64_t& out) {
    if (!query.contains(field) || query[field].is_null()) return;
    const Json& v = query[field];
    if (!v.is_number_integer() || v.get<std::int64_t>() < low || v.get<std::int64_t>() > high)
      throw Error(codes::kBadArguments, std::string("query.") + field + " must be a whole number from " + std::to_string(low) +
                                       " to " + std::to_string(high));
    out = v.get<std::int64_t>();
  };
  whole("offset", 0, INT32_MAX, b.offset);
  whole("limit", 1, max_limit, b.limit);
  return b;
}

}  // namespace brindle::store
