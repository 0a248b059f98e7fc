/*
 * Serves one REST request on a path below the API root. It refuses bad query text and any schema
 * other than public, sends rpc/ paths to rpc(), and otherwise parses the query string and the
 * Prefer header and checks the body's shape. The relation is then resolved through the catalogue
 * with every column the request names, so a missing one triggers a refresh. One statement, plus an
 * optional count, runs in a transaction under the caller's role and claims, and the response
 * carries status, body and Content-Range. Database failures are turned into API errors through
 * map_pg_error().
 */
#include "rest/rest_handler.h"

#include "rest/sql.h"

namespace brindle::gateway::rest {
namespace {

struct Prefer {
  bool representation = false;
  bool count_exact = false;
  Conflict conflict = Conflict::none;
};

// Reads a comma-separated Prefer header, trimming spaces and ignoring unknown items. For example,
// return=representation, count=exact sets both flags. All three count modes ask for the same exact
// count.
Prefer parse_prefer(const std::string& header) {
  Prefer p;
  std::size_t start = 0;
  while (start <= header.size()) {
    auto comma = header.find(',', start);
    std::string item = header.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (item == "return=representation") p.representation = true;
    else if (item == "count=exact" || item == "count=planned" || item == "count=estimated") p.count_exact = true;
    else if (item == "resolution=merge-duplicates") p.conflict = Conflict::merge;
    else if (item == "resolution=ignore-duplicates") p.conflict = Conflict::ignore;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return p;
}

void collect(const FilterNode& n, std::vector<std::string>& out) {
  if (!n.is_logic) out.push_back(n.condition.column);
  for (const auto& c : n.children) collect(c, out);
}

// Gathers every column the request names, including the keys of every body row. A name missing
// from the current snapshot then makes lookup() refresh before the table is reported as unknown.
std::vector<std::string> referenced_columns(const Query& q, const nlohmann::json* body) {
  std::vector<std::string> out;
  for (const auto& s : q.select)
    if (s.column != "*") out.push_back(s.column);
  for (const auto& f : q.filters) collect(f, out);
  for (const auto& o : q.order) out.push_back(o.column);
  for (const auto& c : q.on_conflict) out.push_back(c);
  for (const auto& c : q.columns) out.push_back(c);
  if (body) {
    const auto& rows = body->is_array() ? *body : nlohmann::json::array({*body});
    for (const auto& r : rows)
      if (r.is_object())
        for (const auto& [k, v] : r.items()) out.push_back(k);
  }
  return out;
}

ApiError not_single(long long rows) {
  return rest_error(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                    "The result contains " + std::to_string(rows) + " rows");
}

std::string content_range(long long offset, long long n, std::optional<long long> total) {
  std::string t = total ? std::to_string(*total) : "*";
  if (n <= 0) return "*/" + t;
  return std::to_string(offset) + "-" + std::to_string(offset + n - 1) + "/" + t;
}

// Deep enough for any record a client writes (a block document nests a few levels per
// indented block); far below what would exhaust a worker's stack when the body is serialised.
constexpr int max_body_depth = 128;

nlohmann::json parse_body(const Request& req) {
  if (req.body.empty()) throw rest_error(400, "PGRST102", "Empty or invalid json");
  if (!json_depth_within(req.body, max_body_depth))
    throw rest_error(400, "PGRST102", "JSON body nested more than " + std::to_string(max_body_depth) + " levels deep");
  try {
    return nlohmann::json::parse(req.body);
  } catch (const nlohmann::json::parse_error&) {
    throw rest_error(400, "PGRST102", "Empty or invalid json");
  }
}

Response rpc(Context& ctx, const Request& req, const Caller& caller, const std::string& name) {
  if (req.method != "POST" && req.method != "GET")
    throw rest_error(405, "PGRST117", "Unsupported HTTP method " + req.method + " for a function");
  nlohmann::json args = nlohmann::json::object();
  if (req.method == "POST") {
    // An empty POST body calls the function with no arguments; with GET every query value arrives
    // as a JSON string.
    if (!req.body.empty()) args = parse_body(req);
  } else {
    for (const auto& [k, v] : req.query) args[k] = v;
  }
  // A body that is a JSON array or scalar is refused here.
  if (!args.is_object()) throw rest_error(400, "PGRST102", "Function arguments must be a JSON object");
  auto snap = ctx.catalog.lookup_function(name);
  // Resolves the function from the snapshot for the given arguments; nullptr becomes a 404 that
  // lists the argument keys sent.
  const Function* fn = resolve_function(*snap, name, args);
  if (!fn) {
    std::string keys;
    for (const auto& [k, v] : args.items()) keys += (keys.empty() ? "" : ", ") + k;
    throw rest_error(404, "PGRST202", "Could not find the function public." + name + "(" + keys + ") in the schema cache");
  }
  Statement st = build_rpc(*fn, args);
  auto lease = ctx.pool.acquire();
  pg::Transaction tx(*lease, caller.role, caller.claims.dump());
  auto r = std::move(tx.exec_and_commit({{st.sql, st.params}})[0]);
  Response res;
  res.status = 200;
  // The function's result is the first cell; a void function, no row or SQL NULL gives the JSON
  // text null.
  res.body = fn->returns_void || r.rows() == 0 || r.is_null(0, 0) ? "null" : r.get(0, 0);
  return res;
}

// Query values are bound as text parameters, which end at the first NUL: a value holding one
// would silently be cut short and match something else. Values that are not UTF-8 could not be
// compared with any stored text either. Both are refused before any statement exists.
void check_query_text(const Request& req) {
  for (const auto& [k, v] : req.query)
    for (const std::string* s : {&k, &v}) {
      if (s->find('\0') != std::string::npos)
        throw rest_error(400, "PGRST100", "Query parameters may not contain NUL characters");
      if (!valid_utf8(*s)) throw rest_error(400, "PGRST100", "Query parameters must be valid UTF-8");
    }
}

}  // namespace

Response handle(Context& ctx, const Request& req, const Caller& caller, const std::string& path) {
  try {
    check_query_text(req);
    for (const char* h : {"accept-profile", "content-profile"}) {
      std::string profile = req.header(h);
      if (!profile.empty() && profile != "public")
        throw rest_error(406, "PGRST106", "The schema must be one of the following: public");
    }
    // Checked before the slash test below, since rpc/name contains a slash.
    if (path.rfind("rpc/", 0) == 0) return rpc(ctx, req, caller, path.substr(4));
    if (path.empty() || path.find('/') != std::string::npos)
      throw rest_error(404, "PGRST125", "Invalid path specified in request URL");
    Query q = parse_query(req.query);
    Prefer prefer = parse_prefer(req.header("prefer"));
    // An Accept header asking for the pgrst object type means exactly one row must be touched and
    // returned as an object.
    bool single = req.header("accept").find("application/vnd.pgrst.object+json") != std::string::npos;
    const bool is_read = req.method == "GET" || req.method == "HEAD";
    const bool is_insert = req.method == "POST", is_update = req.method == "PATCH", is_delete = req.method == "DELETE";
    if (!is_read && !is_insert && !is_update && !is_delete)
      throw rest_error(405, "PGRST117", "Unsupported HTTP method " + req.method);

    nlohmann::json body;
    if (is_insert || is_update) {
      body = parse_body(req);
      // A single object is inserted as a one-row array, so the builders and the row check see one
      // shape.
      if (is_insert && body.is_object()) body = nlohmann::json::array({body});
      bool ok = is_insert ? body.is_array() : body.is_object();
      if (ok && is_insert)
        for (const auto& r : body) ok = ok && r.is_object();
      if (!ok) throw rest_error(400, "PGRST102", is_insert ? "Body must be an object or an array of objects"
                                                           : "Body must be a JSON object");
    }

    auto snap = ctx.catalog.lookup(path, referenced_columns(q, body.is_null() ? nullptr : &body));
    auto it = snap->relations.find(path);
    if (it == snap->relations.end())
      throw rest_error(404, "PGRST205", "Could not find the table 'public." + path + "' in the schema cache");
    const Relation& rel = it->second;

    // An empty array inserts nothing and no statement is run, but the table lookup above has
    // already run, so an unknown table still gives 404.
    if (is_insert && body.empty()) {
      Response res;
      res.status = 201;
      res.body = prefer.representation ? "[]" : "";
      return res;
    }

    Statement st;
    // Single writes also return rows, since the row count used by the check below comes from the
    // returned result.
    bool returning = is_read || prefer.representation || single;
    if (is_read) st = build_select(rel, q, single);
    else if (is_insert) st = build_insert(rel, q, body, prefer.conflict, returning, single);
    else if (is_update) st = build_update(rel, q, body, returning, single);
    else st = build_delete(rel, q, returning, single);
    std::optional<Statement> count_st;
    // Only reads run a separate count; writes report the number of rows they touched.
    if (prefer.count_exact && is_read) count_st = build_count(rel, q);

    auto lease = ctx.pool.acquire();
    pg::Transaction tx(*lease, caller.role, caller.claims.dump());
    // A write asked for as one object must be undone when it touched another number of rows,
    // so it commits only after the check; everything else goes in one exchange with COMMIT.
    const bool check_before_commit = single && !is_read;
    std::vector<pg::Result> results;
    if (check_before_commit) {
      results.push_back(tx.exec(st.sql, st.params));
    } else {
      std::vector<std::pair<std::string, pg::Params>> batch{{st.sql, st.params}};
      if (count_st) batch.emplace_back(count_st->sql, count_st->params);
      results = tx.exec_and_commit(std::move(batch));
    }
    long long n = 0;
    std::string text;
    if (returning) {
      // A returning statement yields one row: the JSON text in column 0 and the row count in
      // column 1.
      text = results[0].get(0, 0);
      n = std::stoll(results[0].get(0, 1));
    } else {
      n = results[0].affected();
    }
    if (single && n != 1) throw not_single(n);  // an unfinished transaction rolls back: nothing changes
    std::optional<long long> total;
    if (count_st) total = std::stoll(results[1].get(0, 0));
    else if (prefer.count_exact) total = n;
    if (check_before_commit) tx.commit();

    Response res;
    if (is_read) {
      res.status = 200;
      res.body = std::move(text);
      res.head_only = req.method == "HEAD";
      res.headers.emplace_back("Content-Range", content_range(q.offset.value_or(0), n, total));
    } else {
      // Insert gives 201; other writes give 200 with a returned body, or 204 without one.
      res.status = is_insert ? 201 : (returning ? 200 : 204);
      if (prefer.representation) res.body = std::move(text);
      res.headers.emplace_back("Content-Range", content_range(0, n, total));
    }
    if (res.body.empty() && !res.head_only && res.status != 204) res.content_type = "application/json; charset=utf-8";
    return res;
  } catch (const pg::Failure& f) {
    // Database failures are mapped with the caller's identity passed to map_pg_error().
    throw map_pg_error(f, caller);
  }
}

}  // namespace brindle::gateway::rest
