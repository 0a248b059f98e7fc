// BoardsStore (useBoardStore): the signed-in user's kanban boards and the columns of the board on
// screen. Boards live in the local `boards` table, columns in `board_columns`; both follow the
// write path of store/sync_queue.h: every write stores the record and its queue entry ("board" or
// "board_column") in one transaction. A creation is also tried on the backend at once (the
// accepted copy is marked synced and its entry removed); updates and deletes go out only through
// the replay that each change starts. Tasks are placed and moved only through the tasks store.
// Core thread only; operations are coroutines on the core's io_context.
//
// Replays: one replay per record type runs at a time. A replay asked for while one runs makes the
// running one go round once more, so every change is sent and no entry is sent twice at once.
// Board and column entries are never dropped: a refused entry stays, retry_count untouched. The
// pull that follows writes the backend's rows locally as synced, except rows whose record still
// has a queued write (that write is newer than the row and has yet to reach the backend).
//
// State: {list: boards (live, oldest first), loading, error, columns, currentBoardId}. Boards go out
// on "store:boards" as upserts and removals; columns and the current board as extras of the
// status form.
//
// Errors (brindle::Error, code in parentheses): "User not authenticated" (not_authenticated),
// "board_id is required", an unknown template, a bad field (invalid_input), "Board not found",
// "Column not found", "Task not found" (not_found). A refused call writes nothing.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/board_export.h"
#include "store/store_context.h"
#include "planning/tasks_store.h"
#include "store/background_work.h"
#include "store/list_state.h"

namespace brindle::boards {

class BoardsStore {
 public:
  BoardsStore(store::StoreContext& ctx, planning::TasksStore& tasks);

  Json state() const;
  const std::vector<Json>& boards() const { return boards_; }
  const std::vector<Json>& columns() const { return columns_; }
  const std::string& current_board_id() const { return current_; }
  void clear();

  // Lists the local boards, then starts the board replay (not awaited).
  boost::asio::awaitable<void> fetch_boards();
  // `fields`: title, description, color, is_default, template_type (all optional). Becomes current.
  boost::asio::awaitable<Json> create_board(Json fields);
  boost::asio::awaitable<Json> update_board(std::string id, Json changes);
  // Soft-deletes the board and its columns, and takes its tasks off it (board_id, column_id cleared).
  boost::asio::awaitable<void> delete_board(std::string id);
  // Makes the board current (none: "") and loads its columns.
  boost::asio::awaitable<void> set_current_board(std::string id);
  std::optional<Json> get_board(const std::string& id) const;
  std::optional<Json> get_default_board() const;

  // Lists the board's local columns, then starts the column replay (not awaited).
  boost::asio::awaitable<void> fetch_columns(std::string board_id);
  // `fields`: board_id (required), title, color, wip_limit, is_done_column, position (optional).
  boost::asio::awaitable<Json> create_column(Json fields);
  boost::asio::awaitable<Json> update_column(std::string id, Json changes);
  // Soft-deletes the column and clears column_id of the tasks placed in it, so none is left in a
  // column that no longer exists.
  boost::asio::awaitable<void> delete_column(std::string id);
  std::vector<Json> get_columns_for_board(const std::string& board_id) const;

  // The board and its template's columns, one after another; the first board is the default one.
  boost::asio::awaitable<Json> create_from_template(std::string template_id, std::optional<std::string> title);
  // Flow metrics from the local tables; any failure gives the empty metrics.
  BoardMetrics get_board_metrics(const std::string& board_id);

  // Drops a card: into `column_id` with the column's status. With `ordered_ids` (the cards the
  // target column shows, in their new order, the moved one included) the column is renumbered 0,
  // 1, 2... and every card whose position changed is written; without, the card goes to position
  // 0. Every changed card is written through the tasks store in one local transaction (one event,
  // then one upload per card); moved_to_column_at is set when the card changes column.
  boost::asio::awaitable<void> move_task(std::string task_id, std::string column_id,
                                         std::optional<std::vector<std::string>> ordered_ids);

  boost::asio::awaitable<void> sync_boards();
  boost::asio::awaitable<void> sync_columns();

  // The local board, its live columns and the user's live tasks (for exports).
  struct Snapshot {
    Json board;
    std::vector<Json> columns;
    std::vector<Json> tasks;
  };
  Snapshot snapshot(const std::string& board_id);

  // The board as a file ("image", "pdf", "json", "csv" or "markdown"): the listed board, its live
  // columns and the tasks store's listed tasks. "Board not found" when the board is not listed.
  ExportFile export_board(const std::string& board_id, const std::string& format, int utc_offset_minutes);

  int pending_background() const { return background_.running(); }
  // How many replay rounds have run (tests).
  int replay_rounds() const { return rounds_; }

 private:
  struct Serial {
    bool running = false;
    bool again = false;
  };
  boost::asio::awaitable<void> serialized(Serial& s, bool boards);
  boost::asio::awaitable<void> replay_and_pull(bool boards);
  boost::asio::awaitable<void> insert_remote(store::Table& table, const char* remote, const char* type, Json record);
  void pull_rows(const std::string& uid, bool boards, const Json& rows);
  void reload_boards(const std::string& uid);
  void reload_columns(const std::string& uid);
  Json& listed_board(const std::string& id);
  Json& listed_column(const std::string& id);
  Json changed(const Json& old, const Json& changes, bool column) const;
  Json status_extras() const;
  void publish_status();
  void spawn(boost::asio::awaitable<void> work);

  store::StoreContext& ctx_;
  planning::TasksStore& tasks_;
  store::StoreEvents events_;
  std::vector<Json> boards_;
  std::vector<Json> columns_;
  std::string current_;
  store::ListState status_;
  Serial board_replay_, column_replay_;
  int rounds_ = 0;
  store::BackgroundWork background_{"Boards"};
};

}  // namespace brindle::boards
