#include "insight/database_admin.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "bridge/error.h"

namespace brindle::insight {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using Json = nlohmann::json;

namespace {

bool refused(const store::BackendError& e) { return e.code == "42501" || e.status == 401 || e.status == 403; }

// Throws for a failed call: the refusal text, or `failure` with the backend's code.
void throw_for(const store::BackendResult& r, const char* failure) {
  if (!r.error) return;
  if (refused(*r.error)) throw Error("forbidden", DatabaseAdmin::kRefusal);
  throw Error(r.error->network() ? "network_error" : "backend_error", failure);
}

}  // namespace

asio::awaitable<Json> DatabaseAdmin::load() {
  const std::string slow = "get_slow_queries", available = "get_slow_queries_available", sizes = "get_table_sizes",
                    missing = "get_missing_indexes";
  auto [slow_r, available_r, sizes_r, missing_r] =
      co_await (client_.rpc(slow, {{"min_duration_ms", kSlowQueryThresholdMs}}) && client_.rpc(available) &&
                client_.rpc(sizes) && client_.rpc(missing));

  for (const store::BackendResult* r : {&slow_r, &available_r, &sizes_r, &missing_r})
    if (r->error && refused(*r->error)) throw Error("forbidden", kRefusal);

  Json out = {{"errors", Json::object()}};
  auto take = [&out](const char* key, const store::BackendResult& r) {
    const bool ok = r.ok() && r.data.is_array();
    out[key] = ok ? r.data : Json::array();
    out["errors"][key] = ok ? Json(nullptr) : Json(r.error ? r.error->message : std::string("unexpected answer"));
  };
  take("slowQueries", slow_r);
  take("tableSizes", sizes_r);
  take("missingIndexes", missing_r);
  // Unknown (null) when the question itself failed: the page then says nothing about it.
  out["slowQueriesAvailable"] = available_r.ok() && available_r.data.is_boolean() ? available_r.data : Json(nullptr);
  co_return out;
}

asio::awaitable<void> DatabaseAdmin::refresh_views() {
  const store::BackendResult r = co_await client_.rpc("refresh_all_materialized_views");
  throw_for(r, kRefreshFailed);
}

asio::awaitable<Json> DatabaseAdmin::cleanup() {
  const store::BackendResult r = co_await client_.rpc("cleanup_old_soft_deleted");
  throw_for(r, kCleanupFailed);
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
