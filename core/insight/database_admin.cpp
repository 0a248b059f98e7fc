/*
 * Drives the database administration page's backend calls and turns their answers into page data
 * or a brindle::Error. load() sends the four report calls at once and hands the answers to
 * stats_of(), which fails as a whole on any refusal and otherwise keeps each report's own failure
 * apart. refresh_views() and cleanup() make one call each and go through throw_for(), so a refusal
 * always carries kRefusal and any other failure carries the operation's own text.
 */
#include "insight/database_admin.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <tuple>

#include "bridge/error.h"

namespace brindle::insight {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using Json = nlohmann::json;

namespace {

// Backend code 42501 or an HTTP 401 or 403 counts as a refusal; anything else is an ordinary
// failure.
bool refused(const store::BackendError& e) { return e.code == "42501" || e.status == 401 || e.status == 403; }

// Throws for a failed call: the refusal text, or `failure` with the backend's code.
void throw_for(const store::BackendResult& r, const char* failure) {
  if (!r.error) return;
  if (refused(*r.error)) throw Error("forbidden", DatabaseAdmin::kRefusal);
  // A refusal is checked before the network case, so a 403 is never reported as a network error.
  throw Error(r.error->network() ? "network_error" : "backend_error", failure);
}

}  // namespace

namespace {

// The four answers of a load into the page's form (see the header). Outside the coroutine: g++ 12
// miscompiles some initialisers inside coroutine bodies.
Json stats_of(const store::BackendResult& slow, const store::BackendResult& available,
              const store::BackendResult& sizes, const store::BackendResult& missing) {
  // One refused report makes the whole load throw, even when the other three came back, so the
  // page shows the refusal rather than partial reports.
  for (const store::BackendResult* r : {&slow, &available, &sizes, &missing})
    if (r->error && refused(*r->error)) throw Error("forbidden", DatabaseAdmin::kRefusal);
  Json out = {{"errors", Json::object()}};
  auto take = [&out](const char* key, const store::BackendResult& r) {
    // A success whose data is not a list is also treated as failed, with the text "unexpected
    // answer" when the result carries no error.
    const bool ok = r.ok() && r.data.is_array();
    out[key] = ok ? r.data : Json::array();
    out["errors"][key] = ok ? Json(nullptr) : Json(r.error ? r.error->message : std::string("unexpected answer"));
  };
  take("slowQueries", slow);
  take("tableSizes", sizes);
  take("missingIndexes", missing);
  // Unknown (null) when the question itself failed: the page then says nothing about it.
  out["slowQueriesAvailable"] = available.ok() && available.data.is_boolean() ? available.data : Json(nullptr);
  return out;
}

}  // namespace

// The && operator runs the four calls concurrently and resumes once all have answered; the tuple
// holds their results in the order written.
asio::awaitable<Json> DatabaseAdmin::load() {
  std::string slow("get_slow_queries"), available("get_slow_queries_available"), sizes("get_table_sizes"),
      missing("get_missing_indexes");
  Json threshold = Json::object();
  // Only get_slow_queries takes a parameter: the 50 ms threshold as min_duration_ms.
  threshold["min_duration_ms"] = kSlowQueryThresholdMs;
  std::tuple<store::BackendResult, store::BackendResult, store::BackendResult, store::BackendResult> answers =
      co_await (client_.rpc(slow, std::move(threshold)) && client_.rpc(available) && client_.rpc(sizes) &&
                client_.rpc(missing));
  co_return stats_of(std::get<0>(answers), std::get<1>(answers), std::get<2>(answers), std::get<3>(answers));
}

asio::awaitable<void> DatabaseAdmin::refresh_views() {
  // The call's data is not read: success is simply the absence of an error.
  const store::BackendResult r = co_await client_.rpc("refresh_all_materialized_views");
  throw_for(r, kRefreshFailed);
}

asio::awaitable<Json> DatabaseAdmin::cleanup() {
  const store::BackendResult r = co_await client_.rpc("cleanup_old_soft_deleted");
  throw_for(r, kCleanupFailed);
  // Every row must be an object with an integer deleted_count, or the whole answer is rejected;
  // rows {3} and {4} give total 7, and an empty list gives total 0.
  if (!r.data.is_array()) throw Error("backend_error", kCleanupFailed);
  long long total = 0;
  for (const Json& row : r.data) {
    if (!row.is_object() || !row.contains("deleted_count") || !row["deleted_count"].is_number_integer())
      throw Error("backend_error", kCleanupFailed);
    total += row["deleted_count"].get<long long>();
  }
  co_return Json{{"rows", r.data}, {"total", total}};
}

}  // namespace brindle::insight
