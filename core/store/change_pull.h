// Incremental pulls: a pull asks the backend only for the rows of one user and one table that
// changed since the last pull that completed for them, a bounded page at a time.
//
// Every synced backend row carries `changed_at`, the moment the backend last stored it (the
// backend sets it; clients never do). A pull reads the rows ordered by (changed_at, id), soft-
// deleted ones included, and walks the pages by that pair: the next page starts after the last row
// read, so equal stamps are neither skipped nor read twice, and a row written while the pages are
// read moves to the end and is read in a later page. When the last page has been merged, the
// cursor (the last row's stamp) is stored locally for that user and table. The next pull starts
// `overlap` before it, so a write stamped before the cursor but committed after the pull read past
// it is still seen. The merge rules are the caller's: it gets each page as the backend answered it
// (without the stamp) and answers the ids of the rows it held back because a local write of that
// record is still pending. The cursor stops at the first such row, so the pulls that follow read it
// again until it can be merged (the pending write was sent and the row changed, or the write was
// dropped as older than the backend's copy, which must then replace the local one).
//
// A pull reads everything when there is no cursor (a first sign-in on this device) or when the cursor is older than `max_age`: the backend purges deleted rows after 30
// days, so a device that has not pulled for longer could miss a deletion.
//
// Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "store/store_context.h"

namespace brindle::store {

struct ChangeSource {
  std::string name;    // the cursor's name ("tasks")
  std::string remote;  // the table or view read ("tasks_decrypted")
};

struct PullOptions {
  std::size_t batch = 500;
  std::chrono::milliseconds overlap = std::chrono::seconds(30);
  std::chrono::milliseconds max_age = std::chrono::hours(24 * 25);
};

struct PullOutcome {
  bool full = false;       // every row was read (no cursor yet, or an old one)
  bool completed = false;  // the last page was merged and the cursor moved (false: the user changed)
  std::size_t rows = 0;    // rows handed to the merge
};

// Reads `user_id`'s changed rows of `source` and hands each page to `merge` (which stores what it
// keeps in its own transaction and answers the ids it held back); stops early, cursor unchanged,
// when another user signs in.
// Throws Error("remote_failed", "<source> could not be read from the backend") when a page cannot
// be read: the cursor is then unchanged (pages already merged stay: merging a row twice is harmless).
boost::asio::awaitable<PullOutcome> pull_changes(StoreContext& ctx, ChangeSource source, std::string user_id,
                                                 PullOptions options,
                                                 std::function<std::vector<std::string>(const nlohmann::json& rows, bool full)> merge);

}  // namespace brindle::store
