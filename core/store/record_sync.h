// The standard replay and the standard pull of a record type the backend stores as it is stored
// here (one row per record, owned by `user_id`). A store opts into either; a store whose records
// need their own handling (encryption, uploads, two tables in one gesture) keeps its own code for
// that part and still follows the same rules:
//
// - Replay: the backend's edit times are read first (ReplayGuard), so an entry the backend has
//   moved past is dropped unsent; a create or update goes out as an upsert of the entry's record
//   (its id and owner set), a delete as the store's deletes go (a tombstone upsert or a removal by
//   id). Accepted writes mark their local copy synced in the transaction that removes their
//   entries, unless the copy changed since (same version and edit time as the one sent).
// - Pull: a backend row is written here only when no write of that record is queued, the local
//   copy (if any) is this user's and synced, and it is not newer than the row; the tombstone of a
//   record this device never had is skipped. An unsynced or queued copy is never overwritten.
//
// Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/store_context.h"
#include "store/sync_queue.h"
#include "store/table.h"

namespace brindle::store {

struct RecordSync {
  std::string type;    // the queue's entity type ("time_block")
  std::string remote;  // the backend's table ("time_blocks")
  Table& table;        // the local table
  // How a queued "delete" reaches the backend: as the record's tombstone (soft deletion, the row
  // stays with `deleted_at` set) or by removing the row.
  enum class Deletes { kTombstone, kRemoveRow } deletes = Deletes::kTombstone;
};

// Replays `user_id`'s queued entries of `what.type`, with the queue's attempt limit.
boost::asio::awaitable<ReplayReport> replay_records(StoreContext& ctx, RecordSync what, std::string user_id);

// The backend rows (as the backend answered them) that may be written locally for `user_id`, each
// in its local form (`local_form`, which may refuse a row by answering nothing) and marked synced.
std::vector<nlohmann::json> pulled_rows(StoreContext& ctx, const RecordSync& what, const std::string& user_id,
                                        const nlohmann::json& rows,
                                        const std::function<std::optional<nlohmann::json>(const nlohmann::json&)>& local_form);

}  // namespace brindle::store
