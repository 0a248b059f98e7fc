// TimeBlocksStore (useTimeBlockStore): the signed-in user's time blocks, reserved slots of time
// with a title and a colour, optionally tied to a task, in the local `time_blocks` table and the
// backend's `timeblocks`. Core thread only; operations are coroutines on the core's io_context.
//
// Write path: every write (create, update, soft delete) lands locally together with its
// "timeblock" queue entry in one transaction, then, online, a background attempt upserts the
// whole shaped record; when the backend accepts, the record is marked synced and the entries it
// covers superseded, in one transaction. replay_time_blocks() sends what is still queued (the
// "Sync" control runs it), so a block written offline reaches the backend.
//
// State ({list, loading, error}: the user's blocks that are not soft-deleted, new ones at the
// front) is published on "store:timeblocks" as upsert, remove, reset and status events.
//
// Errors (brindle::Error): "User not authenticated" (not_authenticated), "TimeBlock not found"
// (not_found), and invalid_input for a blank or too long title (over 200 characters), a too long
// description (over 1000), a missing or unreadable start or end, an end not after the start, a
// colour that is not "#rrggbb", a non-UUID task id, a badly formed recurrence field or an unknown
// field. A refused call writes nothing; the message is also kept as the state's `error`.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "store/list_state.h"
#include "store/record_sync.h"
#include "store/store_context.h"
#include "store/background_work.h"
#include "store/record_lanes.h"

namespace brindle::calendar {

using Json = nlohmann::json;

inline constexpr const char* kDefaultTimeBlockColor = "#3b82f6";

class TimeBlocksStore {
 public:
  explicit TimeBlocksStore(store::StoreContext& ctx);

  // The current user's state; read from the local table when the user changed.
  Json state();
  // The listed blocks (not soft-deleted) of the signed-in user.
  const std::vector<Json>& blocks();

  // Publishes the local live blocks of the user (a reset).
  boost::asio::awaitable<void> fetch_time_blocks();
  // Creates the block from its fields and returns it as stored.
  boost::asio::awaitable<Json> add_time_block(Json fields);
  // Overlays the changes on the stored block (version + 1) and returns it as stored.
  boost::asio::awaitable<Json> update_time_block(std::string id, Json changes);
  // Soft delete: deleted_at set, the block leaves the list; the backend row gets it too.
  boost::asio::awaitable<void> delete_time_block(std::string id);
  // Online, signed in: the backend's blocks are stored locally as synced; the live ones are listed,
  // and one soft-deleted on another device leaves the list. A local block with a write still
  // queued, or not yet synced, keeps its local form (that write has not reached the backend yet),
  // and so does a synced one holding a higher version than the backend's. A failure sets `error`
  // and changes nothing.
  boost::asio::awaitable<void> sync_time_blocks();
  // Replays the queued "timeblock" entries in queue order. Never throws.
  boost::asio::awaitable<store::ReplayReport> replay_time_blocks();

  // The listed blocks other than `leave_out` that overlap [start, end): a block overlaps when the
  // start lies in [its start, its end), the end in (its start, its end], or the period covers it.
  std::vector<Json> detect_conflicts(Moment start, Moment end, const std::optional<std::string>& leave_out);

  // Background remote attempts still running (tests wait for 0).
  int pending_background() const { return background_.running(); }

 private:
  store::RecordSync record_sync();
  std::string current_user() const;
  void load(const std::string& uid);
  void ensure_loaded(const std::string& uid);
  void write(Json record, const std::string& operation);
  void accepted(const Json& record, const std::string& operation);
  boost::asio::awaitable<void> send(Json record, std::string operation);
  void fail(const std::exception& e);

  store::StoreContext& ctx_;
  store::StoreEvents events_;
  std::vector<Json> list_;
  std::string list_user_;
  bool loaded_ = false;
  store::ListState status_;
  store::BackgroundWork background_{"TimeBlocks"};
  store::RecordLanes lanes_;
};

// The block's fields checked one by one (see the header comment for what is refused). `whole`
// asks for a complete record (title, start and end present); changes may name only some fields.
// Throws brindle::Error("invalid_input") naming the field.
void check_time_block_fields(const Json& fields, bool whole);

}  // namespace brindle::calendar
