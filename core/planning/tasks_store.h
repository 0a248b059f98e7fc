// TasksStore (useTaskStore): the signed-in user's tasks. Writes go to the local `tasks` table
// first or together with the backend's `tasks` table; reads of whole rows come back from the view
// `tasks_decrypted`; what cannot reach the backend waits in the sync queue as "task" entries.
// Core thread only; operations are coroutines on the core's io_context.
//
// Every read, list and replay is limited to the signed-in user; a record never changes owner.
// The store holds no list: pages ask for the window they draw (window(), from SQLite) and ask
// again when "store:tasks" tells them a record changed, in the change-event form of
// store/store_events.h (each written record upserted, or removed when deleted; a reset after a
// large pull or a change of user). The state is {list: [], loading, error}.
//
// Errors (brindle::Error, code in parentheses): "Task title is required" (invalid_input),
// "User not authenticated" (not_authenticated), "Task not found" (not_found), "Parent task not
// found" (not_found), a non-UUID id, an unknown status or priority, a parent that would make a
// loop (invalid_input). A refused call writes nothing.
#pragma once

#include "store/background_work.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/list_state.h"
#include "store/store_context.h"
#include "planning/task.h"
#include "planning/task_window.h"
#include "store/record_lanes.h"
#include "store/shared_run.h"

namespace brindle::planning {

class TasksStore {
 public:
  // Links a task to a folder (the folder store's addTaskToFolder); never throws.
  using FolderLink = std::function<boost::asio::awaitable<void>(std::string task_id, std::string folder_id)>;

  TasksStore(store::StoreContext& ctx, FolderLink link_folder = {});
  ~TasksStore() = default;

  // Every live task of the signed-in user, read from the local table, last created first.
  std::vector<Json> tasks() const;
  // One window of the signed-in user's live tasks (empty when no one is signed in).
  store::Window window(const TaskFilter& filter, store::WindowBounds bounds) const;
  // The signed-in user's live tasks with these ids, in the order asked.
  std::vector<Json> live(const std::vector<std::string>& ids) const;
  // The tasks the calendar may draw between two instants (planning/task_window.h).
  std::vector<Json> for_calendar(Moment start, Moment end) const;
  bool loading() const { return status_.loading; }
  const std::string& error() const { return status_.error; }
  Json state() const;
  // Empties the in-memory state (the signed-in user went or changed) and publishes the empty reset.
  void clear();

  // Tells the pages the store's status, then (online, signed in) pulls the backend's rows changed since
  // the last pull (all of them on a first pull), or waits for the pull under way: a row replaces a
  // local copy only when that copy is missing or synced and not newer than the row. The changes go
  // out as events. Backend failures only clear `loading`; a local failure sets `error`.
  boost::asio::awaitable<void> fetch_tasks();
  // Creates the task and returns its id. Online: inserted, read back and stored synced; any
  // remote failure, or offline: stored unsynced with one "create" queue entry.
  boost::asio::awaitable<std::string> add_task(Json fields, std::optional<std::string> folder_id = {});
  // Shows the pages a change before it is written (a kanban drag); stores nothing.
  void move_task_optimistic(const std::string& id, const Json& changes);
  // Resolves once the local write is done; the backend attempt runs in the background and queues
  // an "update" entry when it fails (offline: queued at once).
  boost::asio::awaitable<void> update_task(std::string id, Json changes);
  // Several tasks changed by one gesture (a card dropped into a column renumbers it): every change
  // is checked first, and all are refused together when one is; then every record and its queue
  // entry land in one local transaction and the pages get one event. The backend attempts follow,
  // one per record, as for update_task.
  boost::asio::awaitable<void> update_tasks(std::vector<std::pair<std::string, Json>> changes);
  // Soft delete: deleted_at set locally; online also on the backend row, else queued.
  boost::asio::awaitable<void> delete_task(std::string id);
  // Completes the parent when all its live sub-tasks are done, then climbs to its own parent.
  // Always queued, never sent directly. Never throws.
  boost::asio::awaitable<void> check_and_complete_parent_task(std::string parent_id);
  // Replays the user's "task" entries in queue order. Never throws; leaves the list alone.
  boost::asio::awaitable<store::ReplayReport> sync_tasks();
  // Pulls the user's backend tasks changed since the last pull (store/change_pull.h; every one on a
  // first pull), deleted ones included, after any pull under way, and stores each locally as synced,
  // except where the local copy is unsynced or newer (those edits still have to reach the backend).
  // Throws when the backend cannot be read; pages already merged stay, the cursor does not move.
  boost::asio::awaitable<void> pull_all();

  // How many background remote attempts are still running (tests wait for 0).
  int pending_background() const { return background_.running(); }

 private:
  // Stores the rows of one pulled page that may be written here (appended to `written`) and
  // answers the ids held back because the local copy has an edit still to send.
  std::vector<std::string> merge_backend_rows(const std::string& user_id, const Json& rows, std::vector<Json>& written);
  boost::asio::awaitable<void> pull(std::string user_id);
  // Tells the pages what a pull wrote.
  void show_pulled(const std::string& user_id, std::vector<Json> written);
  // Stores the read-back rows of accepted writes (`sent`: the records as sent, matched by id).
  void store_read_backs(const std::vector<Json>& sent, const Json& rows);
  std::string require_user() const;
  std::optional<Json> local(const std::string& user_id, const std::string& id);
  std::string current_user() const;  // "" when no one is signed in
  void check_parent(const std::string& user_id, const std::string& id, const std::optional<std::string>& parent);
  // Tells the pages a record changed: upserted while live, removed once deleted.
  void publish_change(const Json& record);
  struct PreparedUpdate {
    Json record;
    Json old;
    bool text_changed = false;
    std::optional<std::string> completed_parent;  // a sub-task set done: its parent may complete
  };
  PreparedUpdate prepare_update(const std::string& uid, const std::string& id, Json changes);
  void commit_updates(std::vector<PreparedUpdate> updates);
  void publish_reset();
  void publish_status();
  void fail(const std::exception& e);
  // Stores a row read back after sending `sent`, unless the local copy has moved past it.
  void store_read_back(const Json& sent, const Json& row);
  boost::asio::awaitable<void> remote_update(Json record, Json old_values, bool text_changed);
  void spawn(boost::asio::awaitable<void> work);

  store::StoreContext& ctx_;
  store::StoreEvents events_;
  FolderLink link_folder_;
  // Beyond this many pulled changes the pages get one reset instead of an event each.
  static constexpr std::size_t kPulledOneByOne = 200;
  store::ListState status_;
  store::BackgroundWork background_{"Tasks"};
  store::RecordLanes lanes_;  // one task's backend writes, one after another
  store::SharedRun pulls_;    // one pull at a time
};

}  // namespace brindle::planning
