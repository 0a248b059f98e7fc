#include "notes/link_writes.h"

#include <spdlog/spdlog.h>

#include "notes/folder_tag.h"

namespace brindle::notes {

namespace asio = boost::asio;
using store::Query;

namespace {

std::string pair_key(const std::string& owner_id, const std::string& target_id) { return owner_id + "|" + target_id; }
std::string conflict_columns(const LinkTable& t) { return std::string("user_id,") + t.owner_field + "," + t.target_field; }
Query pair_query(const LinkTable& t, const std::string& owner_id, const std::string& target_id) {
  return Query::where(std::string("[") + t.owner_field + "+" + t.target_field + "]").equals(Json::array({owner_id, target_id}));
}

asio::awaitable<bool> send(store::StoreContext& ctx, const LinkTable& t, const std::string& operation, const Json& row) {
  try {
    if (operation == "delete") {
      // With the time of the removal, so that the backend refuses a request to make the link
      // that was held up on the network and lands later. An entry queued without a time (an
      // older version) removes whatever link is there now, as it did.
      Json args = Json::object();
      args["p_table"] = std::string(t.backend);
      args["p_owner"] = row[t.owner_field];
      args["p_target"] = row[t.target_field];
      args["p_removed_at"] = row.contains("removed_at") ? row["removed_at"] : Json(ctx.now_iso());
      auto r = co_await ctx.client.rpc("remove_link", std::move(args));
      co_return r.ok();
    }
    auto r = co_await ctx.client.from(t.backend).upsert(row, conflict_columns(t)).execute();
    co_return r.ok();
  } catch (const std::exception& e) {
    spdlog::warn("[Links] a {} write did not reach the backend: {}", t.backend, e.what());
    co_return false;
  }
}

// The entry is gone once the backend took its write; a newer entry of the same pair stays.
void settle(store::StoreContext& ctx, std::int64_t entry_id) {
  try {
    ctx.db.syncQueue.remove(entry_id);
  } catch (const std::exception& e) {
    spdlog::warn("[Links] an accepted entry stays queued: {}", e.what());
  }
}

}  // namespace

std::optional<PendingLink> store_link(store::StoreContext& ctx, const LinkTable& t, const std::string& user_id,
                                      const std::string& owner_id, const std::string& target_id) {
  if (t.local.count(pair_query(t, owner_id, target_id)) > 0) return std::nullopt;
  Link link{std::nullopt, t.owner_field, t.target_field, owner_id, target_id, ctx.now()};
  PendingLink p{0, "create", link.to_backend_json()};
  p.row["user_id"] = user_id;
  p.entry = ctx.db.transaction([&] {
    t.local.add(link.to_json());
    return ctx.queue.enqueue(t.queue_type, pair_key(owner_id, target_id), "create", p.row);
  });
  return p;
}

PendingLink store_unlink(store::StoreContext& ctx, const LinkTable& t, const std::string& user_id, const std::string& owner_id,
                         const std::string& target_id) {
  PendingLink p{0, "delete",
                {{t.owner_field, owner_id}, {t.target_field, target_id}, {"user_id", user_id}, {"removed_at", ctx.now_iso()}}};
  // Without its entry, a removal the backend did not take would come back with the next pull.
  p.entry = ctx.db.transaction([&] {
    t.local.remove_where(pair_query(t, owner_id, target_id));
    return ctx.queue.enqueue(t.queue_type, pair_key(owner_id, target_id), "delete", p.row);
  });
  return p;
}

asio::awaitable<bool> send_link(store::StoreContext& ctx, LinkTable t, PendingLink pending) {
  const bool accepted = co_await send(ctx, t, pending.operation, pending.row);
  if (accepted) settle(ctx, pending.entry);
  co_return accepted;
}

asio::awaitable<store::ReplayReport> replay_links(store::StoreContext& ctx, LinkTable t, std::string user_id) {
  store::ReplayOptions options;
  options.user_id = user_id;
  auto sender = [&ctx, t](const store::QueueEntry& e) -> asio::awaitable<bool> {
    if (!e.data.is_object() || !e.data.contains(t.owner_field) || !e.data.contains(t.target_field)) co_return false;
    co_return co_await send(ctx, t, e.operation, e.data);
  };
  co_return co_await ctx.queue.replay(t.queue_type, sender, options);
}

}  // namespace brindle::notes
