/*
 * Turns the query-string pairs of a REST request into a Query. Each key is either a reserved word
 * (select, order, limit, offset, on_conflict, columns, or/and and their not. forms) or else a
 * column filter. Logic trees recurse through parse_logic() and parse_item() with a depth bound.
 * split_top_level() cuts lists on commas that lie outside parentheses and quotes. Every error goes
 * through bad(), which throws a 400 PGRST100 rest_error.
 */
#include "query.h"

#include <set>

#include "http_types.h"

namespace brindle::gateway::rest {
namespace {

[[noreturn]] void bad(const std::string& message, const std::string& details = {}) {
  // An empty details string is sent as JSON null.
  throw rest_error(400, "PGRST100", message, details.empty() ? nlohmann::json(nullptr) : nlohmann::json(details));
}

// Trims only spaces and tabs; an all-blank string becomes empty.
std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  auto e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Strips one pair of surrounding double quotes and drops escaping backslashes: "a\"b" becomes a"b.
// A backslash just before the closing quote is kept as a character.
std::string unquote(const std::string& s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == '\\' && i + 2 < s.size()) ++i;
      out += s[i];
    }
    return out;
  }
  return s;
}

const std::set<std::string>& operators() {
  static const std::set<std::string> ops{"eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "is", "in"};
  return ops;
}

FilterNode parse_logic(const std::string& head, const std::string& body, int depth);

FilterNode parse_item(const std::string& raw, int depth) {
  std::string item = trim(raw);
  bool negate = false;
  // not. is removed only when it introduces a group; in a plain condition the negation sits after
  // the column and is handled by parse_condition().
  if (item.rfind("not.", 0) == 0 && (item.rfind("not.and(", 0) == 0 || item.rfind("not.or(", 0) == 0)) {
    negate = true;
    item = item.substr(4);
  }
  for (const char* kw : {"and", "or"}) {
    std::string k = std::string(kw) + "(";
    if (item.rfind(k, 0) == 0) {
      if (item.back() != ')') bad("Unbalanced parentheses in logic tree", item);
      // For and(a.eq.1,b.gt.2) the body passed on is a.eq.1,b.gt.2, and each nested group adds one
      // to depth.
      FilterNode n = parse_logic(kw, item.substr(k.size(), item.size() - k.size() - 1), depth + 1);
      n.negate = negate;
      return n;
    }
  }
  auto dot = item.find('.');
  // The first dot separates column from expression: age.gte.18 gives column age and expression
  // gte.18.
  if (dot == std::string::npos || dot == 0) bad("Filter must read column.operator.value", item);
  FilterNode n;
  n.condition = parse_condition(item.substr(0, dot), item.substr(dot + 1));
  return n;
}

FilterNode parse_logic(const std::string& head, const std::string& body, int depth) {
  // Bounds the recursion, so a crafted query cannot nest groups without limit.
  if (depth > 16) bad("Logic tree nested too deeply");
  FilterNode n;
  n.is_logic = true;
  n.is_or = head == "or";
  for (const auto& part : split_top_level(body)) n.children.push_back(parse_item(part, depth));
  if (n.children.empty()) bad("Empty logic tree");
  return n;
}

long long parse_count(const std::string& name, const std::string& v) {
  // At most twelve digits keeps stoll far from overflow; 007 parses as 7, and an empty value or -1
  // is refused.
  if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos)
    bad("'" + name + "' must be a non-negative whole number", v);
  return std::stoll(v);
}

std::vector<std::string> split_names(const std::string& v) {
  std::vector<std::string> out;
  for (const auto& p : split_top_level(v)) {
    std::string t = unquote(trim(p));
    if (t.empty()) bad("Empty column name in list", v);
    out.push_back(t);
  }
  return out;
}

}  // namespace

// Quotes and backslashes stay in the pieces for the caller to unquote. For example a,b(c,d),"e,f"
// gives a, b(c,d) and "e,f". Empty text gives no pieces, and a, gives a plus one empty piece.
std::vector<std::string> split_top_level(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      cur += c;
      if (c == '\\' && i + 1 < text.size()) cur += text[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '(') ++depth;
    else if (c == ')') {
      if (--depth < 0) bad("Unbalanced parentheses", text);
    } else if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (quoted || depth != 0) bad("Unbalanced parentheses or quotes", text);
  if (!cur.empty() || !out.empty()) out.push_back(cur);
  return out;
}

// For example not.eq.5 sets negate, op eq and value 5, and in.(1,"a,b") gives the items 1 and a,b.
Condition parse_condition(const std::string& column, const std::string& expression) {
  Condition c;
  c.column = unquote(trim(column));
  if (c.column.empty()) bad("Empty column name in filter");
  std::string e = expression;
  if (e.rfind("not.", 0) == 0) {
    c.negate = true;
    e = e.substr(4);
  }
  auto dot = e.find('.');
  c.op = e.substr(0, dot);
  // The operator is checked before the dot, so a bare word is reported as an unknown operator.
  if (!operators().count(c.op)) bad("Unknown filter operator '" + c.op + "'", expression);
  if (dot == std::string::npos) bad("Filter '" + c.op + "' needs a value", expression);
  std::string value = e.substr(dot + 1);
  if (c.op == "in") {
    if (value.size() < 2 || value.front() != '(' || value.back() != ')') bad("'in' needs a list in parentheses", value);
    std::string inner = value.substr(1, value.size() - 2);
    // in.() leaves items empty and is not an error here.
    if (!trim(inner).empty())
      for (const auto& p : split_top_level(inner)) c.items.push_back(unquote(trim(p)));
  } else if (c.op == "is") {
    if (value != "null" && value != "true" && value != "false" && value != "unknown")
      bad("'is' accepts null, true, false or unknown", value);
    c.value = value;
  } else {
    c.value = unquote(value);
  }
  return c;
}

// Pairs are handled in order: select and order items and filters accumulate across repeated keys,
// while a repeated limit or offset replaces the earlier one.
Query parse_query(const QueryParams& params) {
  Query q;
  for (const auto& [key, value] : params) {
    if (key == "select") {
      for (const auto& raw : split_top_level(value)) {
        std::string item = trim(raw);
        if (item.empty()) bad("Empty item in select", value);
        if (item.find('(') != std::string::npos) bad("Embedded resources are not supported", item);
        SelectItem s;
        auto colon = item.find(':');
        // A single colon introduces an alias: title:name selects name as title. A double colon is
        // a cast and is refused just below.
        if (colon != std::string::npos && item.compare(colon, 2, "::") != 0) {
          s.alias = unquote(trim(item.substr(0, colon)));
          item = trim(item.substr(colon + 1));
        }
        if (item.find("::") != std::string::npos) bad("Casts in select are not supported", item);
        // * stays unquoted so it keeps meaning every column.
        s.column = item == "*" ? item : unquote(item);
        if (s.column.empty()) bad("Empty item in select", value);
        q.select.push_back(s);
      }
    } else if (key == "order") {
      for (const auto& raw : split_top_level(value)) {
        std::string item = trim(raw);
        OrderItem o;
        std::vector<std::string> parts;
        std::size_t start = 0;
        // The column may be quoted and contain dots; modifiers follow the last closing quote.
        if (!item.empty() && item.front() == '"') {
          auto close = item.find('"', 1);
          if (close == std::string::npos) bad("Unbalanced quotes in order", item);
          o.column = item.substr(1, close - 1);
          start = close + 1;
          if (start < item.size() && item[start] == '.') ++start;
        } else {
          auto dot = item.find('.');
          o.column = item.substr(0, dot);
          start = dot == std::string::npos ? item.size() : dot + 1;
        }
        if (o.column.empty()) bad("Empty column in order", value);
        while (start < item.size()) {
          auto dot = item.find('.', start);
          std::string mod = item.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
          if (mod == "asc") o.descending = false;
          else if (mod == "desc") o.descending = true;
          else if (mod == "nullsfirst") o.nulls_first = true;
          else if (mod == "nullslast") o.nulls_first = false;
          else bad("Unknown order modifier '" + mod + "'", item);
          start = dot == std::string::npos ? item.size() : dot + 1;
        }
        q.order.push_back(o);
      }
    } else if (key == "limit") {
      q.limit = parse_count(key, value);
    } else if (key == "offset") {
      q.offset = parse_count(key, value);
    } else if (key == "on_conflict") {
      q.on_conflict = split_names(value);
    } else if (key == "columns") {
      q.columns = split_names(value);
    } else if (key == "or" || key == "and" || key == "not.or" || key == "not.and") {
      std::string v = trim(value);
      if (v.size() < 2 || v.front() != '(' || v.back() != ')') bad("Logic filter needs parentheses", value);
      // The key's last letter tells or and not.or apart from and and not.and; the outer
      // parentheses are stripped before parsing.
      FilterNode n = parse_logic(key.back() == 'r' ? "or" : "and", v.substr(1, v.size() - 2), 0);
      n.negate = key.rfind("not.", 0) == 0;
      q.filters.push_back(std::move(n));
    } else {
      // Any other key is a column, as in age=gte.18.
      FilterNode n;
      n.condition = parse_condition(key, value);
      q.filters.push_back(std::move(n));
    }
  }
  return q;
}

}  // namespace brindle::gateway::rest
