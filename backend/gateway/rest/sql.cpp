/*
 * Compiles a parsed REST query and a catalogue relation into one PostgreSQL statement plus its
 * bind parameters. Each build_* function makes a fresh Builder over the relation. The Builder
 * checks every column name against the relation before quoting it, and it appends every value to
 * its own parameter list. Reads wrap an inner SELECT in an aggregate that yields (body text, row
 * count). Writes that return rows become a data-modifying CTE wrapped the same way. take_params
 * moves the list out, so it must be the Builder's last call. resolve_function picks a function
 * overload, and build_rpc calls it with named arguments read from one JSON record.
 */
#include "sql.h"

#include "http_types.h"

namespace brindle::gateway::rest {
namespace {

// Builds the fragments of a single statement and collects its parameters in call order. It keeps a
// reference to the relation, so the relation must outlive it.
class Builder {
 public:
  explicit Builder(const Relation& rel) : rel_(rel) {}

  // Every column reference passes through here. An unknown name raises 42703 before any SQL runs.
  // The default qualifier _t matches the alias each statement gives the table.
  std::string column(const std::string& name, const char* qualifier = "_t") {
    if (!rel_.column(name))
      throw rest_error(400, "42703", "column " + rel_.name + "." + name + " does not exist");
    return std::string(qualifier) + "." + quote_ident(name);
  }

  // The placeholder number is the list size after the push: the first value becomes $1 and the
  // third $3. Values are always sent as parameters and never written into the SQL text.
  std::string param(std::string v) {
    params_.emplace_back(std::move(v));
    return "$" + std::to_string(params_.size());
  }

  std::string projection(const Query& q, const char* qualifier) {
    // An empty select list means all columns of the qualified row.
    if (q.select.empty()) return std::string(qualifier) + ".*";
    std::string out;
    for (const auto& s : q.select) {
      if (!out.empty()) out += ", ";
      // A "*" inside a list expands in place. Listing id and then * gives _t."id", _t.*.
      if (s.column == "*") {
        out += std::string(qualifier) + ".*";
        continue;
      }
      out += column(s.column, qualifier);
      if (!s.alias.empty()) out += " AS " + quote_ident(s.alias);
    }
    return out;
  }

  std::string condition(const Condition& c) {
    std::string col = column(c.column);
    std::string sql;
    // Comparison operators map one-to-one onto SQL; other operators are handled below or refused.
    static const std::map<std::string, std::string> cmp{{"eq", "="}, {"neq", "<>"}, {"gt", ">"},
                                                        {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
    if (auto it = cmp.find(c.op); it != cmp.end()) {
      sql = col + " " + it->second + " " + param(c.value);
    } else if (c.op == "like" || c.op == "ilike") {
      // Clients use * as the wildcard: ab* becomes ab%. The column is cast to text, so LIKE also
      // works on numeric or date columns.
      std::string pattern = c.value;
      for (auto& ch : pattern)
        if (ch == '*') ch = '%';
      sql = col + "::text " + (c.op == "like" ? "LIKE " : "ILIKE ") + param(pattern);
    } else if (c.op == "is") {
      // IS takes a keyword rather than a value, so it cannot be bound. Uppercasing turns null into
      // NULL.
      std::string v = c.value;
      for (auto& ch : v) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      sql = col + " IS " + v;  // one of four keywords, checked by the parser
    } else if (c.op == "in") {
      // The items become one array literal bound as a single parameter. Each element is
      // double-quoted, with embedded quotes and backslashes escaped, so items x and y give
      // {"x","y"}. An empty list gives {}, and ANY over an empty array matches no row.
      std::string literal = "{";
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        if (i) literal += ',';
        literal += '"';
        for (char ch : c.items[i]) {
          if (ch == '"' || ch == '\\') literal += '\\';
          literal += ch;
        }
        literal += '"';
      }
      literal += "}";
      sql = col + " = ANY(" + param(literal) + ")";
    } else {
      throw rest_error(400, "PGRST100", "Unknown filter operator '" + c.op + "'");
    }
    return c.negate ? "NOT (" + sql + ")" : sql;
  }

  // Recurses through the filter tree. A logic node joins its children with OR or AND and always
  // adds parentheses. An OR node over a and an AND node of b and c yields (a OR (b AND c)), so
  // precedence never depends on SQL's rules.
  std::string node(const FilterNode& n) {
    std::string sql;
    if (!n.is_logic) {
      sql = condition(n.condition);
    } else {
      for (const auto& child : n.children) {
        if (!sql.empty()) sql += n.is_or ? " OR " : " AND ";
        sql += node(child);
      }
      sql = "(" + sql + ")";
    }
    return n.negate ? "NOT " + sql : sql;
  }

  // Top-level filters are combined with AND. With no filters the result is empty and no WHERE
  // clause is emitted.
  std::string where(const Query& q) {
    std::string sql;
    for (const auto& f : q.filters) {
      sql += sql.empty() ? " WHERE " : " AND ";
      sql += node(f);
    }
    return sql;
  }

  std::string order_limit(const Query& q) {
    std::string sql;
    for (const auto& o : q.order) {
      sql += sql.empty() ? " ORDER BY " : ", ";
      sql += column(o.column) + (o.descending ? " DESC" : " ASC");
      // When nulls_first is unset, the database's default null placement for that direction
      // applies.
      if (o.nulls_first) sql += *o.nulls_first ? " NULLS FIRST" : " NULLS LAST";
    }
    // Limit and offset are bound as text and cast to bigint, so they are parameters like every
    // other value.
    if (q.limit) sql += " LIMIT " + param(std::to_string(*q.limit)) + "::bigint";
    if (q.offset) sql += " OFFSET " + param(std::to_string(*q.offset)) + "::bigint";
    return sql;
  }

  // Every relation is addressed in the public schema.
  std::string table() const { return "public." + quote_ident(rel_.name); }

  // Checks body keys: unknown ones are PGRST204, as the client's error handling expects.
  std::vector<std::string> body_columns(const std::vector<std::string>& keys) {
    for (const auto& k : keys)
      if (!rel_.column(k))
        throw rest_error(400, "PGRST204",
                         "Could not find the '" + k + "' column of '" + rel_.name + "' in the schema cache");
    return keys;
  }

  pg::Params take_params() { return std::move(params_); }

 private:
  const Relation& rel_;
  pg::Params params_;
};

// Both forms yield two columns, the body and the row count. In the single form each row's object
// is joined with commas: zero rows give an empty string and one row gives its object, and the
// caller judges by the count. Otherwise the body is a JSON array, [] when empty.
std::string aggregate(bool single) {
  return single ? "coalesce(string_agg(to_json(_s)::text, ','), ''), count(*)"
                : "coalesce(json_agg(_s), '[]')::text, count(*)";
}

// Explicit columns win. Otherwise the keys of all rows are united in first-seen order, so rows
// {a,b} and {b,c} give a, b, c. A key missing from a row then comes out as NULL from
// json_populate_recordset.
std::vector<std::string> keys_of(const nlohmann::json& rows, const Query& q) {
  if (!q.columns.empty()) return q.columns;
  std::vector<std::string> keys;
  for (const auto& row : rows)
    for (const auto& [k, v] : row.items())
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  return keys;
}

// The mutation's returned rows feed an outer projection qualified by _m. A write that returns rows
// therefore has the same (body, count) shape and select list as a read.
std::string wrap_returning(Builder& b, const std::string& mutation, const Query& q, bool single) {
  return "WITH _m AS (" + mutation + " RETURNING _t.*) SELECT " + aggregate(single) + " FROM (SELECT " +
         b.projection(q, "_m") + " FROM _m) _s";
}

}  // namespace

// Embedded double quotes are doubled, so a"b becomes "a""b". NUL is refused because PostgreSQL
// identifiers cannot hold it.
std::string quote_ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '\0') throw rest_error(400, "PGRST100", "Names may not contain NUL");
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

Statement build_select(const Relation& rel, const Query& q, bool single) {
  Builder b(rel);
  std::string inner = "SELECT " + b.projection(q, "_t") + " FROM " + b.table() + " _t" + b.where(q) + b.order_limit(q);
  // The count is taken after limit and offset, so it is the number of rows in the body.
  std::string sql = "SELECT " + aggregate(single) + " FROM (" + inner + ") _s";
  return {sql, b.take_params()};
}

Statement build_count(const Relation& rel, const Query& q) {
  Builder b(rel);
  std::string sql = "SELECT count(*) FROM " + b.table() + " _t" + b.where(q);
  return {sql, b.take_params()};
}

Statement build_insert(const Relation& rel, const Query& q, const nlohmann::json& rows, Conflict conflict,
                       bool returning, bool single) {
  Builder b(rel);
  // Body keys are checked before any SQL is built.
  auto cols = b.body_columns(keys_of(rows, q));
  std::string list;
  for (const auto& c : cols) list += (list.empty() ? "" : ", ") + quote_ident(c);
  std::string mutation = "INSERT INTO " + b.table() + " AS _t";
  // A body with no keys at all (for example [{}]) can only use DEFAULT VALUES, which inserts
  // exactly one row.
  if (cols.empty()) {
    if (rows.size() != 1) throw rest_error(400, "PGRST102", "Rows without columns can only be inserted one at a time");
    mutation += " DEFAULT VALUES";
  } else {
    // The whole rows array is bound as one JSON parameter. Typing it by the table's row type
    // converts each field to its column type.
    mutation += " (" + list + ") SELECT " + list + " FROM json_populate_recordset(NULL::" + b.table() + ", " +
                b.param(rows.dump()) + "::json) _j";
  }
  if (conflict != Conflict::none) {
    // The conflict target defaults to the primary key.
    std::vector<std::string> target = q.on_conflict.empty() ? rel.primary_key : q.on_conflict;
    if (target.empty()) throw rest_error(400, "PGRST102", "Upsert needs a primary key or on_conflict");
    std::string t;
    for (const auto& c : target) {
      // Called only to validate the name; the quoted result is discarded.
      b.column(c);
      t += (t.empty() ? "" : ", ") + quote_ident(c);
    }
    std::string set;
    // Target columns are left out of the SET list; the others take the incoming row's values
    // through EXCLUDED.
    for (const auto& c : cols)
      if (std::find(target.begin(), target.end(), c) == target.end())
        set += (set.empty() ? "" : ", ") + quote_ident(c) + " = EXCLUDED." + quote_ident(c);
    mutation += " ON CONFLICT (" + t + ")";
    // A merge whose body holds only target columns has nothing to update, so it falls back to DO
    // NOTHING.
    mutation += conflict == Conflict::merge && !set.empty() ? " DO UPDATE SET " + set : " DO NOTHING";
  }
  std::string sql = returning ? wrap_returning(b, mutation, q, single) : mutation;
  return {sql, b.take_params()};
}

Statement build_update(const Relation& rel, const Query& q, const nlohmann::json& changes, bool returning,
                       bool single) {
  Builder b(rel);
  std::vector<std::string> keys;
  for (const auto& [k, v] : changes.items()) keys.push_back(k);
  auto cols = b.body_columns(keys);
  if (cols.empty()) throw rest_error(400, "PGRST102", "Empty update body");
  std::string set;
  for (const auto& c : cols) set += (set.empty() ? "" : ", ") + quote_ident(c) + " = _j." + quote_ident(c);
  // json_populate_record yields one row _j. Only the body's keys appear in SET, so other columns
  // keep their values. With no filters the update covers every row of the table.
  std::string mutation = "UPDATE " + b.table() + " AS _t SET " + set + " FROM json_populate_record(NULL::" + b.table() +
                         ", " + b.param(changes.dump()) + "::json) _j" + b.where(q);
  std::string sql = returning ? wrap_returning(b, mutation, q, single) : mutation;
  return {sql, b.take_params()};
}

Statement build_delete(const Relation& rel, const Query& q, bool returning, bool single) {
  Builder b(rel);
  // With no filters, where() is empty and the statement covers every row of the table.
  std::string mutation = "DELETE FROM " + b.table() + " AS _t" + b.where(q);
  std::string sql = returning ? wrap_returning(b, mutation, q, single) : mutation;
  return {sql, b.take_params()};
}

// Overloads share a name in the catalogue. The first overload whose argument names include every
// key in args, and whose arguments without defaults are all present, wins. For f(a, b with
// default), {a} and {a,b} match, but {b} and {a,c} do not; no match gives nullptr.
const Function* resolve_function(const Snapshot& snap, const std::string& name, const nlohmann::json& args) {
  auto [lo, hi] = snap.functions.equal_range(name);
  for (auto it = lo; it != hi; ++it) {
    const Function& f = it->second;
    bool ok = true;
    for (const auto& [k, v] : args.items()) {
      bool found = false;
      for (const auto& a : f.args) found = found || a.name == k;
      ok = ok && found;
    }
    for (const auto& a : f.args) ok = ok && (a.has_default || args.contains(a.name));
    if (ok) return &f;
  }
  return nullptr;
}

// Only supplied arguments are passed, by name, so the function's defaults fill the rest. Their
// values come from one JSON parameter, decoded by json_to_record with the catalogue's type text.
Statement build_rpc(const Function& fn, const nlohmann::json& args) {
  pg::Params params;
  std::string call = "public." + quote_ident(fn.name) + "(";
  std::string record;
  bool first = true;
  for (const auto& a : fn.args) {
    if (!args.contains(a.name)) continue;
    if (!first) {
      call += ", ";
      record += ", ";
    }
    first = false;
    call += quote_ident(a.name) + " => _a." + quote_ident(a.name);
    record += quote_ident(a.name) + " " + a.type;  // type text comes from format_type()
  }
  call += ")";
  std::string from;
  if (!record.empty()) {
    // This is the only parameter, so it is always $1.
    params.emplace_back(args.dump());
    from = " FROM json_to_record($1::json) AS _a(" + record + ")";
  }
  std::string sql;
  // LATERAL lets the call read _a's columns. With no arguments the call stands alone in FROM.
  if (fn.returns_set) {
    sql = "SELECT coalesce(json_agg(_r), '[]')::text" + (from.empty() ? " FROM " : from + ", LATERAL ") + call + " _r";
  } else if (fn.returns_row) {
    sql = "SELECT to_json(_r)::text" + (from.empty() ? " FROM " : from + ", LATERAL ") + call + " _r";
  } else if (fn.returns_void) {
    // A void result has no JSON form. Testing it with IS NULL still runs the call and yields one
    // column.
    sql = "SELECT " + call + " IS NULL" + from;
  } else {
    sql = "SELECT to_json(" + call + ")::text" + from;
  }
  return {sql, std::move(params)};
}

}  // namespace brindle::gateway::rest
