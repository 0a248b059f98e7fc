#include "store/change_pull.h"

#include <spdlog/spdlog.h>

#include <map>
#include <optional>

#include "bridge/error.h"
#include "store/backend_client.h"
#include "store/uuid.h"

namespace brindle::store {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

std::optional<json> cursor_of(StoreContext& ctx, const std::string& source, const std::string& user_id) {
  return ctx.db.pull_cursors.first(Query::where("[user_id+source]").equals(json::array({user_id, source})));
}

std::string signed_in(StoreContext& ctx) { return ctx.user_id ? ctx.user_id() : std::string(); }

}  // namespace

asio::awaitable<PullOutcome> pull_changes(StoreContext& ctx, ChangeSource source, std::string user_id,
                                          PullOptions options,
                                          std::function<std::vector<std::string>(const json&, bool)> merge) {
  PullOutcome outcome;
  auto cursor = cursor_of(ctx, source.name, user_id);
  // Where the first page starts: `from` (inclusive), or after the row (`after_stamp`, `after_id`).
  std::optional<Moment> from;
  std::string after_stamp, after_id;
  if (cursor) {
    auto at = moment_of(*cursor, "changed_at");
    auto saved = moment_of(*cursor, "saved_at");
    if (at && saved && ctx.now() - *saved <= options.max_age) {
      from = *at - options.overlap;
      // Without an overlap, the next page after the last row read (the backend's own stamp, which is
      // finer than a millisecond), unless the cursor stopped at a held-back row that must be read again.
      if (options.overlap.count() == 0 && !text_of(*cursor, "stamp").empty() && !text_of(*cursor, "last_id").empty()) {
        after_stamp = text_of(*cursor, "stamp");
        after_id = text_of(*cursor, "last_id");
      }
    }
  }
  outcome.full = !from;
  // The last row read: the next page starts after it.
  std::string last_stamp = after_stamp, last_id = after_id;
  // The first row held back by the merge: the cursor may not pass it.
  std::optional<Moment> held_from;
  std::string held_stamp;
  const auto batch = static_cast<long long>(options.batch);
  while (true) {
    auto q = ctx.client.from(source.remote);
    q.select("*").eq("user_id", user_id);
    if (!last_id.empty()) {
      const std::string stamp = TableQuery::quote_value(last_stamp);
      q.or_("changed_at.gt." + stamp + ",and(changed_at.eq." + stamp + ",id.gt." + TableQuery::quote_value(last_id) + ")");
    } else if (from) {
      q.gte("changed_at", format_iso8601(*from));
    }
    q.order("changed_at", true).order("id", true).limit(batch);
    auto r = co_await q.execute();
    if (!r.ok() || !r.data.is_array())
      throw Error("remote_failed", source.name + " could not be read from the backend");
    // The session may have changed while the answer travelled: nothing of it is this user's to keep.
    if (signed_in(ctx) != user_id) co_return outcome;
    json rows = json::array();
    std::map<std::string, std::string> stamps;  // id -> changed_at of this page
    for (auto& row : r.data) {
      if (!row.is_object()) continue;
      const std::string stamp = text_of(row, "changed_at"), id = text_of(row, "id");
      if (stamp.empty() || id.empty()) continue;
      last_stamp = stamp;
      last_id = id;
      stamps[id] = stamp;
      row.erase("changed_at");
      rows.push_back(std::move(row));
    }
    if (!rows.empty())
      for (const auto& id : merge(rows, outcome.full)) {
        auto it = stamps.find(id);
        auto at = it == stamps.end() ? std::nullopt : parse_iso8601(it->second);
        if (at && (!held_from || *at < *held_from)) {
          held_from = at;
          held_stamp = it->second;
        }
      }
    outcome.rows += rows.size();
    if (static_cast<long long>(r.data.size()) < batch || rows.empty()) break;
  }
  // The cursor moves forward to the last row read, or stops at the first row held back. Rows read
  // again inside the overlap do not take it back.
  json record = cursor ? *cursor : json{{"id", new_uuid_v4()}, {"user_id", user_id}, {"source", source.name}};
  auto previous = cursor ? moment_of(*cursor, "changed_at") : std::nullopt;
  if (held_from) {
    record["changed_at"] = format_iso8601(*held_from);
    record["stamp"] = held_stamp;
    record["last_id"] = "";
  } else if (auto read = last_stamp.empty() ? std::nullopt : parse_iso8601(last_stamp);
             read && (!previous || *read >= *previous || outcome.full)) {
    record["changed_at"] = format_iso8601(*read);
    record["stamp"] = last_stamp;
    record["last_id"] = last_id;
  }
  // A full read of an empty table starts the next pull from the beginning, which is as cheap.
  if (!record.contains("changed_at")) record["changed_at"] = format_iso8601(Moment{});
  record["saved_at"] = ctx.now_iso();
  ctx.db.pull_cursors.put(record);
  outcome.completed = true;
  spdlog::debug("[Sync] {} pulled: {} rows ({})", source.name, outcome.rows, outcome.full ? "full" : "changes");
  co_return outcome;
}

}  // namespace brindle::store
