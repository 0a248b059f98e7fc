// RemindersStore (useReminderStore): the signed-in user's reminders, in the local `reminders`
// table and the backend's `reminders`. Core thread only; operations are coroutines on the core's
// io_context.
//
// Write path: every write lands locally together with its "reminder" queue entry (one
// transaction), then, online, a background attempt sends it; when the backend accepts, the
// record is marked synced and its entries superseded in one transaction. A delete removes the
// local record and queues a "delete" entry the same way, so a reminder deleted offline is also
// deleted on the backend by the next replay. replay_reminders() sends the queued entries to
// `reminders` (never to `tasks`).
//
// State ({list, loading, error}: the user's local reminders) is published on "store:reminders"
// as upsert, remove, reset and status events.
//
// Errors (brindle::Error): "User not authenticated" (not_authenticated), "Reminder not found"
// (not_found), a non-UUID id or task id, a missing or unreadable reminder_time, an unknown
// notification type or field (invalid_input), a reminder_time being set that has already passed
// ("The reminder time has already passed", reminder_time_past). A refused call writes nothing;
// the message is also kept as the state's `error`.
#pragma once

#include "store/background_work.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

#include "store/list_state.h"
#include "store/record_sync.h"
#include "store/store_context.h"
#include "planning/reminder.h"
#include "store/record_lanes.h"

namespace brindle::planning {

class RemindersStore {
 public:
  explicit RemindersStore(store::StoreContext& ctx);
  ~RemindersStore() = default;

  // The current user's state; reloaded from the local table when the user changed.
  Json state();

  // Publishes every local reminder of the user (a reset).
  boost::asio::awaitable<void> fetch_reminders();
  // Creates the reminder (task_id, reminder_time, notification_type "browser" by default, is_sent
  // and is_dismissed false by default) and returns its id. The time must not lie before now.
  boost::asio::awaitable<std::string> add_reminder(Json fields);
  // Changes reminder_time (to a moment not before now), notification_type, is_sent or
  // is_dismissed.
  boost::asio::awaitable<void> update_reminder(std::string id, Json changes);
  boost::asio::awaitable<void> delete_reminder(std::string id);
  boost::asio::awaitable<void> dismiss_reminder(std::string id);
  // Reminders not sent, not dismissed, whose time lies from now to now + `hours` (both included),
  // earliest first. Never throws: an empty list on any failure.
  std::vector<Json> get_upcoming_reminders(double hours = 24);
  // Reminders not sent, not dismissed, whose time has come (at or before now), earliest first.
  // Never throws: an empty list on any failure.
  std::vector<Json> get_due_reminders();
  // Merges the backend's reminders: a missing one is added as synced; a local one is replaced
  // when the backend's updated_at is later; one whose delete is still queued stays deleted.
  // Failures are ignored.
  boost::asio::awaitable<void> sync_reminders();
  // Replays the queued "reminder" entries in queue order. Never throws.
  boost::asio::awaitable<store::ReplayReport> replay_reminders();

  // --- For the delivery (reminder_delivery.h) ---
  // The local record of the signed-in user, or nullopt.
  std::optional<Json> local(const std::string& id);
  // Stores a backend row as the synced local copy, superseding the record's queued writes.
  void store_backend_copy(const Json& row);
  // Marks the reminder sent through the write path (the record and an "update" entry, then a
  // background attempt).
  void mark_sent_locally(const Json& record);

  // Background remote attempts still running (tests wait for 0).
  int pending_background() const { return background_.running(); }

 private:
  store::RecordSync record_sync();
  std::string require_user() const;
  std::string current_user() const;
  void load(const std::string& uid);
  void write(Json record, const std::string& operation);
  void accepted(const Json& record, const std::string& operation);
  boost::asio::awaitable<void> send(Json record, std::string operation);
  void spawn(boost::asio::awaitable<void> work);
  void upsert_in_list(const Json& record);
  void fail(const std::exception& e);

  store::StoreContext& ctx_;
  std::vector<Json> list_;
  std::string list_user_;
  bool loaded_ = false;
  store::ListState status_;  // never loading: the list is read from this device only
  store::BackgroundWork background_{"Reminders"};
  store::RecordLanes lanes_;
};

}  // namespace brindle::planning
