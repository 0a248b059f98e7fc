// The REST query string (PostgREST conventions) and the SQL built from it: malformed input is an
// ApiError; whatever is built binds every value as a parameter, so no input text reaches the SQL
// except through a quoted identifier of the catalogue.
#include <cstdlib>

#include "fuzz_input.h"
#include "http_types.h"
#include "rest/query.h"
#include "rest/sql.h"

using namespace brindle::gateway;
using namespace brindle::gateway::rest;

namespace {
Relation tasks_relation() {
  Relation r;
  r.name = "tasks";
  for (auto [n, t] : std::initializer_list<std::pair<const char*, const char*>>{
           {"id", "uuid"}, {"user_id", "uuid"}, {"title", "text"}, {"tags", "text[]"}, {"version", "integer"},
           {"created_at", "timestamp with time zone"}, {"done", "boolean"}, {"data", "jsonb"}})
    r.columns.push_back({n, t});
  r.primary_key = {"id"};
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Relation rel = tasks_relation();
  // Pieces: the query string ("a=b&c=d", already split and decoded as the server does) and a JSON body.
  auto p = brindle::fuzzing::pieces(data, size, 2);
  QueryParams params;
  std::size_t start = 0;
  const std::string& qs = p[0];
  while (start <= qs.size()) {
    std::size_t amp = qs.find('&', start);
    if (amp == std::string::npos) amp = qs.size();
    std::string item = qs.substr(start, amp - start);
    const std::size_t eq = item.find('=');
    params.emplace_back(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
    start = amp + 1;
  }
  try {
    (void)split_top_level(qs);
    Query q = parse_query(params);
    auto body = nlohmann::json::parse(p.size() > 1 ? p[1] : "{}", nullptr, false);
    if (body.is_discarded()) body = nlohmann::json::object();
    auto check = [&](const Statement& s) {
      // A value never appears in the text; the only quotes come from quote_ident.
      if (s.sql.find(';') != std::string::npos) std::abort();
    };
    auto attempt = [&](auto&& build) {
      try {
        check(build());
      } catch (const ApiError&) {
      }
    };
    attempt([&] { return build_select(rel, q, false); });
    attempt([&] { return build_select(rel, q, true); });
    attempt([&] { return build_count(rel, q); });
    attempt([&] { return build_delete(rel, q, true, false); });
    if (body.is_object()) attempt([&] { return build_update(rel, q, body, true, false); });
    nlohmann::json rows = body.is_array() ? body : nlohmann::json::array({body});
    bool objects = true;
    for (const auto& r : rows) objects = objects && r.is_object();
    if (objects && !rows.empty()) attempt([&] { return build_insert(rel, q, rows, Conflict::merge, true, false); });
  } catch (const ApiError&) {
  }
  return 0;
}
