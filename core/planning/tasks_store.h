// TasksStore (useTaskStore): the signed-in user's tasks. Writes go to the local `tasks` table
// first or together with the backend's `tasks` table; reads of whole rows come back from the view
// `tasks_decrypted`; what cannot reach the backend waits in the sync queue as "task" entries.
// Core thread only; operations are coroutines on the core's io_context.
//
// Every read, list and replay is limited to the signed-in user; a record never changes owner.
// The state is {list, loading, error}; every change goes out on "store:tasks" in the change-event
// form of store/store_events.h (one record upserted or removed, a reset after a fetch).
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
#include "store/record_lanes.h"
#include "store/shared_run.h"

namespace brindle::planning {

class TasksStore {
 public:
  // Links a task to a folder (the folder store's addTaskToFolder); never throws.
  using FolderLink = std::function<boost::asio::awaitable<void>(std::string task_id, std::string folder_id)>;

  TasksStore(store::StoreContext& ctx, FolderLink link_folder = {});
  ~TasksStore() = default;

  const std::vector<Json>& tasks() const { return tasks_; }
  bool loading() const { return status_.loading; }
  const std::string& error() const { return status_.error; }
  Json state() const;
  // Empties the in-memory state (the signed-in user went or changed) and publishes the empty reset.
  void clear();

  // Publishes the local live tasks, then (online, signed in) pulls the backend's rows changed since
  // the last pull (all of them on a first pull), or waits for the pull under way: a row replaces a
  // local copy only when that copy is missing or synced and not newer than the row. The changes go
  // out as events. Backend failures only clear `loading`; a local failure sets `error`.
  boost::asio::awaitable<void> fetch_tasks();
  // Creates the task and returns its id. Online: inserted, read back and stored synced; any
  // remote failure, or offline: stored unsynced with one "create" queue entry.
  boost::asio::awaitable<std::string> add_task(Json fields, std::optional<std::string> folder_id = {});
  // Changes the in-memory list only (a kanban drag before its write).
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
  // Puts pulled records in the list and tells the pages.
  void show_pulled(const std::string& user_id, std::vector<Json> written);
  // Stores the read-back rows of accepted writes (`sent`: the records as sent, matched by id).
  void store_read_backs(const std::vector<Json>& sent, const Json& rows);
  std::string require_user() const;
  std::optional<Json> local(const std::string& user_id, const std::string& id);
  std::vector<Json> local_all(const std::string& user_id);
  void check_parent(const std::string& user_id, const std::string& id, const std::optional<std::string>& parent);
  // The list and its events move together: a record already listed is replaced (and upserted);
  // new ones (a fresh id) go to the front; removed ones are announced by id.
  void replace_in_list(const Json& record);
  struct PreparedUpdate {
    Json record;
    Json old;
    bool text_changed = false;
    std::optional<std::string> completed_parent;  // a sub-task set done: its parent may complete
  };
  PreparedUpdate prepare_update(const std::string& uid, const std::string& id, Json changes);
  void commit_updates(std::vector<PreparedUpdate> updates);
  void add_to_list(const Json& record);
  void remove_from_list(const std::string& id);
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
  std::vector<Json> tasks_;
  store::ListState status_;
  store::BackgroundWork background_{"Tasks"};
  store::RecordLanes lanes_;  // one task's backend writes, one after another
  store::SharedRun pulls_;    // one pull at a time
};

}  // namespace brindle::planning
