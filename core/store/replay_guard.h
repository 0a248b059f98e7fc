// ReplayGuard: the backend's `updated_at` of every record that has a queued create or update,
// read in one request (per hundred ids) before a replay, so that a queued write the backend has
// already moved past is not put back over the later copy.
//
// How it happens: a write reaches the backend but its answer is lost (a cut connection, a stalled
// request), so its entry stays queued; meanwhile another device pulls that copy and edits on top
// of it. Replaying the old entry would then silently undo that later, acknowledged edit.
//
// Who wins is the time of the edit, as everywhere else in sync (the last write wins): an entry is
// dropped unsent only when the backend's copy was written strictly after the entry's own edit.
// Versions cannot decide it: two devices number their edits independently, so an edit made
// offline on top of an old copy carries a lower version than the backend's and is still the
// latest. The local copy of a dropped entry, when it is that entry's write (not a newer local
// edit), is marked synced so the pull that follows replaces it with the backend's.
//
// Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/store_context.h"
#include "store/backend_client.h"
#include "store/change_stamp.h"
#include "store/moment.h"
#include "store/sync_queue.h"

namespace brindle::store {

class ReplayGuard {
 public:
  // Reads `updated_at` of the `table` rows named by the create and update entries of `entries`.
  // A failed read leaves the guard empty: nothing is dropped, the replay sends as before.
  static boost::asio::awaitable<ReplayGuard> read(store::BackendClient& client, std::string table,
                                                  std::vector<store::QueueEntry> entries) {
    std::vector<nlohmann::json> ids;
    for (const auto& e : entries)
      if (e.operation != "delete") ids.push_back(e.entity_id);
    co_return co_await read_ids(client, std::move(table), std::move(ids));
  }

  // The same for records named by id (stores that send their unsynced records, not queue entries).
  static boost::asio::awaitable<ReplayGuard> read_ids(store::BackendClient& client, std::string table,
                                                      std::vector<nlohmann::json> ids) {
    ReplayGuard guard;
    constexpr std::size_t kChunk = 100;
    for (std::size_t at = 0; at < ids.size(); at += kChunk) {
      std::vector<nlohmann::json> chunk(ids.begin() + at, ids.begin() + std::min(ids.size(), at + kChunk));
      auto r = co_await client.from(table).select("id,updated_at").in("id", chunk).execute();
      if (!r.ok() || !r.data.is_array()) co_return ReplayGuard{};
      for (const auto& row : r.data)
        if (auto at_backend = edited_at(row); at_backend && row.contains("id") && row["id"].is_string())
          guard.backend_edits_[row["id"].get<std::string>()] = *at_backend;
    }
    co_return guard;
  }

  // True when the backend holds a copy of the entry's record written after the entry's edit.
  bool overtaken(const store::QueueEntry& e) const { return e.operation != "delete" && overtaken(e.entity_id, e.data); }

  // True when the backend holds a copy of record `id` written after `record`'s edit.
  bool overtaken(const std::string& id, const nlohmann::json& record) const {
    auto it = backend_edits_.find(id);
    if (it == backend_edits_.end()) return false;
    auto mine = edited_at(record);
    return mine && *mine < it->second;
  }

  // The replay's staleness rule for the user's records in `table`: the local rule
  // (older_than_accepted), or overtaken on the backend.
  std::function<bool(const store::QueueEntry&)> stale_rule(store::Table& table, std::string user_id) const {
    return [guard = *this, &table, user_id, local_rule = older_than_accepted(table, user_id)](const store::QueueEntry& e) {
      if (local_rule(e)) return true;
      if (!guard.overtaken(e)) return false;
      auto current = owned_record(table, user_id, e.entity_id);
      auto entry_edit = edited_at(e.data);
      if (current && entry_edit) {
        auto local_edit = edited_at(*current);
        if (!local_edit || *local_edit <= *entry_edit) table.update(e.entity_id, {{"synced", true}});
      }
      return true;
    };
  }

 private:
  static std::optional<Moment> edited_at(const nlohmann::json& r) {
    return r.is_object() ? moment_of(r, "updated_at") : std::nullopt;
  }

  std::map<std::string, Moment> backend_edits_;
};

}  // namespace brindle::store
