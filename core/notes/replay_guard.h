// ReplayGuard: the backend's `version` of every record that has a queued create or update, read
// in one request before a replay, so that a queued write the backend has already moved past is
// not put back over the newer copy.
//
// How it happens: a write reaches the backend but its answer is lost (a cut connection, a stalled
// request), so its entry stays queued; meanwhile another device pulls that copy and edits on top
// of it (a higher version). Replaying the old entry then would silently undo that acknowledged
// edit. An entry whose version is lower than the backend's is therefore removed unsent, and the
// local copy, when it is no newer than that entry, is marked synced so the next pull replaces it
// with the backend's.
//
// Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "notes/store_context.h"
#include "store/backend_client.h"
#include "store/sync_queue.h"

namespace brindle::notes {

class ReplayGuard {
 public:
  // Reads the versions of `table` rows named by the create and update entries of `entries`
  // (ids in chunks, one request each). A failed read leaves the guard empty: nothing is skipped.
  static boost::asio::awaitable<ReplayGuard> read(store::BackendClient& client, std::string table,
                                                  std::vector<store::QueueEntry> entries) {
    ReplayGuard guard;
    std::vector<nlohmann::json> ids;
    for (const auto& e : entries)
      if (e.operation != "delete") ids.push_back(e.entity_id);
    constexpr std::size_t kChunk = 100;
    for (std::size_t at = 0; at < ids.size(); at += kChunk) {
      std::vector<nlohmann::json> chunk(ids.begin() + at, ids.begin() + std::min(ids.size(), at + kChunk));
      auto r = co_await client.from(table).select("id,version").in("id", chunk).execute();
      if (!r.ok() || !r.data.is_array()) co_return ReplayGuard{};
      for (const auto& row : r.data)
        if (row.is_object() && row.contains("id") && row["id"].is_string() && row.contains("version") &&
            row["version"].is_number_integer())
          guard.versions_[row["id"].get<std::string>()] = row["version"].get<std::int64_t>();
    }
    co_return guard;
  }

  // True when the backend holds a higher version of the entry's record than the entry carries.
  bool overtaken(const store::QueueEntry& e) const {
    if (e.operation == "delete") return false;
    auto it = versions_.find(e.entity_id);
    return it != versions_.end() && version(e.data) < it->second;
  }

  // The replay's staleness rule for the user's records in `table`: the local rule
  // (older_than_accepted), or overtaken on the backend; the local copy of an overtaken record is
  // marked synced when it is no newer than the entry, so the pull that follows replaces it.
  std::function<bool(const store::QueueEntry&)> stale_rule(store::Table& table, std::string user_id) const {
    return [guard = *this, &table, user_id, local_rule = older_than_accepted(table, user_id)](const store::QueueEntry& e) {
      if (local_rule(e)) return true;
      if (!guard.overtaken(e)) return false;
      if (auto current = owned_record(table, user_id, e.entity_id); current && version(*current) <= version(e.data))
        table.update(e.entity_id, {{"synced", true}});
      return true;
    };
  }

  static std::int64_t version(const nlohmann::json& r) {
    return r.is_object() && r.contains("version") && r["version"].is_number_integer() ? r["version"].get<std::int64_t>() : 0;
  }

 private:
  std::map<std::string, std::int64_t> versions_;
};

}  // namespace brindle::notes
