// Parser of PostgREST-style query strings into a neutral form: the select list, the filter tree,
// the order and the page. Names are only split here; they are checked against the catalogue by
// the SQL builder. Malformed input raises ApiError 400 (PGRST100) and nothing else happens.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindle::gateway::rest {

struct Condition {
  std::string column;
  std::string op;  // eq neq gt gte lt lte like ilike is in
  bool negate = false;
  std::string value;               // all but `in`
  std::vector<std::string> items;  // `in`
};

struct FilterNode {
  bool is_logic = false;  // and(...) / or(...)
  bool is_or = false;
  bool negate = false;
  Condition condition;              // when !is_logic
  std::vector<FilterNode> children;  // when is_logic
};

struct SelectItem {
  std::string column;  // "*" for every column
  std::string alias;   // empty: the column's own name
};

struct OrderItem {
  std::string column;
  bool descending = false;
  std::optional<bool> nulls_first;
};

struct Query {
  std::vector<SelectItem> select;  // empty: "*"
  std::vector<FilterNode> filters;  // all must hold
  std::vector<OrderItem> order;
  std::optional<long long> limit, offset;
  std::vector<std::string> on_conflict;
  std::vector<std::string> columns;  // `columns=` for inserts
};

using QueryParams = std::vector<std::pair<std::string, std::string>>;

Query parse_query(const QueryParams& params);

// One `<op>.<value>` (possibly `not.<op>.<value>`) applied to `column`.
Condition parse_condition(const std::string& column, const std::string& expression);

// Splits on commas outside parentheses and double quotes.
std::vector<std::string> split_top_level(const std::string& text);

}  // namespace brindle::gateway::rest
