/*
 * Implements the shared replay and pull of one record type. replay_records builds a sender for
 * single entries and a finish_batch step, then hands both to the queue's replay. pulled_rows
 * filters backend rows against the queue and the local table and returns the rows to write,
 * leaving the writing to its caller.
 */
#include "store/record_sync.h"

#include <spdlog/spdlog.h>

#include <set>

#include "store/replay_guard.h"
#include "store/uuid.h"
#include "store/write_path.h"

namespace brindle::store {

namespace asio = boost::asio;
using nlohmann::json;

asio::awaitable<ReplayReport> replay_records(StoreContext& ctx, RecordSync what, std::string user_id) {
  ReplayOptions options;
  options.user_id = user_id;
  // The guard is read once, for this type's queued entries, before anything is sent, so its stale
  // rule reflects the backend as it stood when this replay began.
  auto guard = co_await ReplayGuard::read(ctx.client, what.remote, ctx.queue.entries(what.type));
  options.is_stale = guard.stale_rule(what.table, user_id);
  const bool removes_rows = what.deletes == RecordSync::Deletes::kRemoveRow;
  // Answers false without any request for an id that is not a UUID or an entry whose data is not
  // an object; only a kRemoveRow delete skips the data check. ctx and what are captured by
  // reference and stay valid because the replay is awaited inside this coroutine.
  auto sender = [&ctx, &what, user_id, removes_rows](const QueueEntry& e) -> asio::awaitable<bool> {
    if (!is_uuid(e.entity_id)) co_return false;
    if (e.operation == "delete" && removes_rows) {
      auto r = co_await ctx.client.from(what.remote).remove().eq("id", e.entity_id).execute();
      co_return r.ok();
    }
    if (!e.data.is_object()) co_return false;
    json data = e.data;
    // id and user_id are set from the entry and the signed-in user, overriding whatever the stored
    // data held.
    data["id"] = e.entity_id;
    data["user_id"] = user_id;
    auto r = co_await ctx.client.from(what.remote).upsert(prepare_for_supabase(data)).execute();
    co_return r.ok();
  };
  options.finish_batch = [&what, removes_rows](const std::vector<QueueEntry>& done)
      -> asio::awaitable<ReplayOptions::LocalWrites> {
    std::vector<std::pair<std::string, json>> sent;
    for (const auto& e : done)
      if (e.data.is_object() && !(removes_rows && e.operation == "delete")) sent.emplace_back(e.entity_id, e.data);
    ReplayOptions::LocalWrites writes = [&what, sent = std::move(sent)] {
      for (const auto& [id, d] : sent) {
        auto current = what.table.get(id);
        // A copy is marked synced only when both version and updated_at equal what was sent; a
        // missing field compares as null, so copies without a version still match on updated_at
        // alone.
        if (current && current->value("version", json(nullptr)) == d.value("version", json(nullptr)) &&
            current->value("updated_at", json(nullptr)) == d.value("updated_at", json(nullptr)))
          what.table.update(id, {{"synced", true}});
      }
    };
    co_return writes;
  };
  co_return co_await ctx.queue.replay(what.type, sender, options);
}

std::vector<json> pulled_rows(StoreContext& ctx, const RecordSync& what, const std::string& user_id, const json& rows,
                              const std::function<std::optional<json>(const json&)>& local_form) {
  std::vector<json> writes;
  if (!rows.is_array()) return writes;
  std::set<std::string> queued;
  // Any queued entry, whatever its operation, keeps its record's backend row from being written.
  for (const auto& e : ctx.queue.entries(what.type)) queued.insert(e.entity_id);
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    const std::string id = text_of(row, "id");
    if (!is_uuid(id) || text_of(row, "user_id") != user_id || queued.count(id)) continue;
    std::optional<json> copy;
    try {
      copy = local_form(row);
    } catch (const std::exception& e) {
      // A row that local_form throws on is logged and skipped, so one bad row does not stop the
      // rest.
      spdlog::warn("[Sync] a backend {} row was left out: {}", what.type, e.what());
      continue;
    }
    if (!copy) continue;
    auto existing = what.table.get(id);
    if (existing && (text_of(*existing, "user_id") != user_id || !existing->value("synced", false))) continue;
    // A copy older than the one this device already holds as accepted changes nothing.
    if (existing && is_live(*copy) && newer_than_backend_copy(*existing, *copy)) continue;
    // The tombstone of a record this device never had has nothing to remove.
    if (!existing && !is_live(*copy)) continue;
    (*copy)["synced"] = true;
    writes.push_back(std::move(*copy));
  }
  return writes;
}

}  // namespace brindle::store
