/*
 * Keeps in memory the signed-in user's boards, the columns fetched for boards and the current
 * board id, and mirrors every change into the local database, the write queue and the boards event
 * stream. Writes follow one path: the fields are checked, the record is stamped and written
 * together with its queue entry, the lists and events are updated, and then the backend is reached
 * either directly (creations) or by a background replay. Replays run one at a time per table; each
 * sends the queued entries, then pulls the user's backend rows and rebuilds the lists from the
 * database. Deleting a board or column also unplaces its tasks through the tasks store.
 */
#include "boards/boards_store.h"

#include "store/change_stamp.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "bridge/error.h"
#include "store/record_sync.h"
#include "store/replay_guard.h"
#include "store/uuid.h"
#include "store/write_path.h"

namespace brindle::boards {

namespace asio = boost::asio;
using store::text_of;
using store::Query;

namespace {

// 0 when absent or not an integer; versions tell whether a record was edited again while a write
// was travelling.
std::int64_t version_of(const Json& r) {
  return r.contains("version") && r["version"].is_number_integer() ? r["version"].get<std::int64_t>() : 0;
}

// Exactly "#" followed by six hex digits, in either case.
bool is_color(const Json& v) {
  if (!v.is_string()) return false;
  const std::string s = v.get<std::string>();
  if (s.size() != 7 || s[0] != '#') return false;
  return std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The fields a page may set, each checked: only these reach the local record and the backend
// row, so a stray field can neither corrupt the record nor make its replay fail for ever.
void check_board_field(const std::string& k, const Json& v) {
  // Each rejection names the field; a field not listed here is rejected, not ignored.
  auto bad = [&](const char* what) { throw Error("invalid_input", "Board " + k + " must be " + what); };
  if (k == "title") {
    if (!v.is_string()) bad("a text");
  } else if (k == "description") {
    if (!v.is_null() && !v.is_string()) bad("a text");
  } else if (k == "color") {
    if (!is_color(v)) bad("a colour such as #6366f1");
  } else if (k == "is_default") {
    if (!v.is_boolean()) bad("true or false");
  } else if (k == "template_type") {
    // null clears template_type; a string must name a known template.
    if (v.is_null()) return;
    if (!v.is_string() || !find_template(v.get<std::string>())) bad("one of scrum, kanban, custom");
  } else {
    throw Error("invalid_input", "Board field " + k + " cannot be set");
  }
}

void check_column_field(const std::string& k, const Json& v) {
  auto bad = [&](const char* what) { throw Error("invalid_input", "Column " + k + " must be " + what); };
  if (k == "title") {
    if (!v.is_string()) bad("a text");
  } else if (k == "color") {
    if (!is_color(v)) bad("a colour such as #3b82f6");
  } else if (k == "wip_limit") {
    // wip_limit is null or an integer from 1 to 1,000,000.
    if (!v.is_null() && (!v.is_number_integer() || v.get<std::int64_t>() < 1 || v.get<std::int64_t>() > 1'000'000))
      bad("a positive whole number or null");
  } else if (k == "is_done_column") {
    if (!v.is_boolean()) bad("true or false");
  } else if (k == "position") {
    // position is an integer from 0 to 1,000,000.
    if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 1'000'000)
      bad("a whole number from 0");
  } else if (k == "board_id") {
    // Only updates reach this, since create_column removes board_id before checking.
    throw Error("invalid_input", "Column board_id cannot be changed");
  } else {
    throw Error("invalid_input", "Column field " + k + " cannot be set");
  }
}

// A backend row in its local form: moments in the one ISO form, synced.
Json local_form(Json row) {
  // Timestamps that parse are rewritten in the one ISO form; others are kept as they came.
  for (const char* f : {"created_at", "updated_at", "deleted_at"}) {
    auto it = row.find(f);
    if (it != row.end() && it->is_string())
      if (auto m = parse_iso8601(it->get<std::string>())) *it = format_iso8601(*m);
  }
  // A row that came from the backend is synced by definition.
  row["synced"] = true;
  return row;
}

// Records built outside the coroutines: g++ 12 cannot build brace lists there.
Json new_board(const std::string& uid, const std::string& now) {
  // Defaults that the checked fields then overwrite; a new record starts at version 1 and
  // unsynced.
  return {{"id", store::new_uuid_v4()}, {"user_id", uid}, {"title", kDefaultBoardTitle}, {"description", nullptr},
          {"color", kDefaultColor}, {"is_default", false}, {"template_type", nullptr}, {"created_at", now},
          {"updated_at", now}, {"version", 1}, {"synced", false}, {"deleted_at", nullptr}};
}
Json new_column(const std::string& uid, const std::string& board_id, const std::string& now) {
  return {{"id", store::new_uuid_v4()}, {"board_id", board_id}, {"user_id", uid}, {"title", kDefaultColumnTitle},
          {"color", kDefaultColor}, {"wip_limit", nullptr}, {"is_done_column", false}, {"created_at", now},
          {"updated_at", now}, {"version", 1}, {"synced", false}, {"deleted_at", nullptr}};
}
Json template_board(const BoardTemplate& t, const std::string& title, bool is_default) {
  // Only checkable fields, since this goes through create_board's checks.
  return {{"title", title}, {"description", t.description}, {"template_type", t.id}, {"is_default", is_default}};
}
Json template_column(const TemplateColumn& c, const std::string& board_id) {
  Json col = {{"board_id", board_id}, {"title", c.title}, {"color", c.color}, {"is_done_column", c.is_done_column}};
  // wip_limit is set only when the template has one; otherwise new_column's null stays.
  if (c.wip_limit) col["wip_limit"] = *c.wip_limit;
  return col;
}
// Takes a task off both its board and its column.
Json off_board() { return {{"board_id", nullptr}, {"column_id", nullptr}}; }
// Where a moved task lands: its column, that column's board, and the status the column implies.
Json placement(const std::string& column_id, const Json& board_id, const std::string& status) {
  return {{"column_id", column_id}, {"board_id", board_id}, {"status", status}};
}

// The record as its soft delete writes it: deleted at `now`, stamped as a change of itself.
Json soft_deleted(Json record, Moment now) {
  // old is the unchanged copy that stamp_change compares with; deleted_at takes the new
  // updated_at, so the deletion and its edit time agree.
  const Json old = record;
  store::stamp_change(old, record, now);
  record["deleted_at"] = record["updated_at"];
  return record;
}

std::vector<Json> live_of(std::vector<Json> rows) {
  // Drops rows that are not live and keeps the others in order.
  std::erase_if(rows, [](const Json& r) { return !store::is_live(r); });
  return rows;
}

}  // namespace

BoardsStore::BoardsStore(store::StoreContext& ctx, planning::TasksStore& tasks)
    : ctx_(ctx), tasks_(tasks), events_(ctx.events("boards")) {
  // Ending the session empties the lists and resets the event stream.
  ctx_.on_session_end([this] { clear(); });
  // "Sync": the boards' and columns' queued writes, then the backend's copies.
  ctx_.on_sync("boards", [this]() -> boost::asio::awaitable<void> {
    co_await sync_boards();
    co_await sync_columns();
  });
}

Json BoardsStore::state() const {
  // status_.with gives the list, loading and error; columns and the current id are added as in
  // status_extras.
  Json s = status_.with(boards_);
  s["columns"] = columns_;
  s["currentBoardId"] = current_.empty() ? Json(nullptr) : Json(current_);
  return s;
}

Json BoardsStore::status_extras() const {
  return {{"columns", columns_}, {"currentBoardId", current_.empty() ? Json(nullptr) : Json(current_)}};
}

// Status events carry the columns and the current id, so column changes are published through
// this.
void BoardsStore::publish_status() { events_.status(status_.loading, status_.error, status_extras()); }

void BoardsStore::clear() {
  boards_.clear();
  columns_.clear();
  current_.clear();
  status_ = {};
  // Subscribers get the emptied state in full.
  events_.reset(state());
}

// Runs work in the background on the store's io context; the caller does not wait for it.
void BoardsStore::spawn(asio::awaitable<void> work) { background_.spawn(ctx_.io, std::move(work)); }

void BoardsStore::reload_boards(const std::string& uid) {
  // Rebuilt from the database: the user's live boards, oldest created_at first (compared as text),
  // with equal times in query order.
  auto rows = live_of(ctx_.db.boards.query(Query::where("user_id").equals(uid)));
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json& a, const Json& b) { return text_of(a, "created_at") < text_of(b, "created_at"); });
  boards_ = std::move(rows);
  // If the current board is gone, the current id and its columns are cleared as well.
  if (!current_.empty() && !get_board(current_)) {
    current_.clear();
    columns_.clear();
  }
}

void BoardsStore::reload_columns(const std::string& uid) {
  // With no current board, columns_ is left as it is.
  if (current_.empty()) return;
  auto rows = ctx_.db.board_columns.query(Query::where("board_id").equals(current_));
  std::erase_if(rows, [&](const Json& c) { return text_of(c, "user_id") != uid; });
  // Unlike fetch_columns, this replaces every listed column with the current board's.
  columns_ = live_columns(rows);
}

asio::awaitable<void> BoardsStore::fetch_boards() {
  try {
    // The error is cleared first, so a success after a failure removes it.
    status_.error.clear();
    const std::string uid = ctx_.signed_in_user();
    reload_boards(uid);
    events_.reset(state());
  } catch (const std::exception& e) {
    spdlog::warn("[Boards] fetching boards failed: {}", e.what());
    status_.fail("Failed to fetch boards", events_, status_extras());
    co_return;
  }
  // Only a successful local read starts the background sync.
  spawn(sync_boards());
}

std::optional<Json> BoardsStore::get_board(const std::string& id) const {
  for (const auto& b : boards_)
    if (text_of(b, "id") == id) return b;
  return std::nullopt;
}

std::optional<Json> BoardsStore::get_default_board() const {
  // The first listed board whose is_default is true.
  for (const auto& b : boards_)
    if (b.value("is_default", false) == true) return b;
  return std::nullopt;
}

// Returns a reference into boards_, valid only until boards_ changes.
Json& BoardsStore::listed_board(const std::string& id) {
  for (auto& b : boards_)
    if (text_of(b, "id") == id) return b;
  throw Error("not_found", "Board not found");
}

// Only live columns count; a deleted one still in the list reads as not found.
Json& BoardsStore::listed_column(const std::string& id) {
  for (auto& c : columns_)
    if (text_of(c, "id") == id && store::is_live(c)) return c;
  throw Error("not_found", "Column not found");
}

asio::awaitable<void> BoardsStore::insert_remote(store::Table& table, const char* remote, const char* type, Json record) {
  // Offline, the record stays unsynced and its queued create waits for a replay.
  if (!ctx_.online.is_online()) co_return;
  const std::string id = record["id"];
  try {
    auto r = co_await ctx_.client.from(remote).insert(store::prepare_for_supabase(record)).execute();
    // A refused insert also leaves the queued create in place.
    if (!r.ok()) co_return;
    ctx_.db.transaction([&] {
      auto current = table.get(id);
      // synced is set only if the local record is still the version that was sent; a newer edit
      // keeps it unsynced.
      if (current && version_of(*current) == version_of(record)) table.update(id, {{"synced", true}});
      ctx_.queue.supersede(type, id, record, "create");
    });
    // Boards are upserted on the event stream; columns ride on the status event, so the status is
    // republished.
    if (std::string(type) == "board") {
      for (auto& b : boards_)
        if (text_of(b, "id") == id && version_of(b) == version_of(record)) {
          b["synced"] = true;
          events_.upsert(b);
        }
    } else {
      for (auto& c : columns_)
        if (text_of(c, "id") == id && version_of(c) == version_of(record)) c["synced"] = true;
      publish_status();
    }
  } catch (const std::exception& e) {
    // The "create" entry stored with the record stays for the next replay.
    spdlog::warn("[Boards] creation of {} {} did not reach the backend: {}", type, id, e.what());
  }
}

asio::awaitable<Json> BoardsStore::create_board(Json fields) {
  if (!fields.is_object()) throw Error("invalid_input", "Board fields must be an object");
  const std::string uid = ctx_.signed_in_user();
  // Every field is checked before the record is built, so one bad field stops the whole creation.
  for (auto it = fields.begin(); it != fields.end(); ++it) check_board_field(it.key(), it.value());
  Json record = new_board(uid, ctx_.now_iso());
  for (auto it = fields.begin(); it != fields.end(); ++it) record[it.key()] = it.value();
  ctx_.queue.write_and_enqueue(ctx_.db.boards, record, "board", "create", record);
  events_.add_front(boards_, record);
  // The new board becomes current, with no columns listed yet.
  current_ = record["id"];
  columns_.clear();
  publish_status();
  co_await insert_remote(ctx_.db.boards, "boards", "board", record);
  // Answers the listed copy, which shows synced when the insert went through, or the record itself
  // if it has left the list meanwhile.
  co_return get_board(record["id"]).value_or(record);
}

Json BoardsStore::changed(const Json& old, const Json& changes, bool column) const {
  if (!changes.is_object()) throw Error("invalid_input", "Changes must be an object");
  Json record = old;
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (column) check_column_field(it.key(), it.value());
    else check_board_field(it.key(), it.value());
    // record is a copy, so a rejection part-way through leaves the listed record untouched and
    // nothing written.
    record[it.key()] = it.value();
  }
  store::stamp_change(old, record, ctx_.now());
  return record;
}

asio::awaitable<Json> BoardsStore::update_board(std::string id, Json changes) {
  // Called for its sign-in check only; its result is not used.
  ctx_.signed_in_user();
  Json& listed = listed_board(id);
  Json record = changed(listed, changes, false);
  ctx_.queue.write_and_enqueue(ctx_.db.boards, record, "board", "update", record);
  events_.replace_in(boards_, record);
  spawn(sync_boards());
  co_return record;
}

asio::awaitable<void> BoardsStore::delete_board(std::string id) {
  const std::string uid = ctx_.signed_in_user();
  const Moment now = ctx_.now();
  Json record = soft_deleted(listed_board(id), now);
  // The board and its columns go together: no column is left on a board that no longer exists.
  auto columns = ctx_.db.board_columns.query(Query::where("board_id").equals(id));
  // The board's and its columns' deletions and queue entries go into one transaction.
  ctx_.db.transaction([&] {
    ctx_.queue.write_and_enqueue(ctx_.db.boards, record, "board", "delete", record);
    for (const auto& c : columns) {
      // Columns of another user, or already deleted, are left alone.
      if (text_of(c, "user_id") != uid || !store::is_live(c)) continue;
      const Json gone = soft_deleted(c, now);
      ctx_.queue.write_and_enqueue(ctx_.db.board_columns, gone, "board_column", "delete", gone);
    }
  });
  // In memory the board leaves the list; if it was current, the current id and the columns are
  // cleared.
  events_.remove_from(boards_, id);
  if (current_ == id) {
    current_.clear();
    columns_.clear();
  }
  publish_status();
  // Its tasks stay, off the board.
  auto placed = ctx_.db.tasks.query(Query::where("board_id").equals(id));
  // Tasks are taken off one at a time through the tasks store, after the local deletion is already
  // visible.
  for (const auto& t : placed) {
    if (text_of(t, "user_id") != uid || !store::is_live(t)) continue;
    co_await tasks_.update_task(text_of(t, "id"), off_board());
  }
  // Both tables are replayed, since columns were deleted too.
  spawn(sync_boards());
  spawn(sync_columns());
}

asio::awaitable<void> BoardsStore::set_current_board(std::string id) {
  // An empty id clears the current board without fetching; any other id must be a UUID.
  if (!id.empty()) store::require_uuid(id, "boardId");
  current_ = id;
  columns_.clear();
  publish_status();
  if (!id.empty()) co_await fetch_columns(id);
}

asio::awaitable<void> BoardsStore::fetch_columns(std::string board_id) {
  try {
    store::require_uuid(board_id, "boardId");
    const std::string uid = ctx_.signed_in_user();
    auto rows = ctx_.db.board_columns.query(Query::where("board_id").equals(board_id));
    std::erase_if(rows, [&](const Json& c) { return text_of(c, "user_id") != uid; });
    // Columns of other boards that were created since stay listed.
    std::erase_if(columns_, [&](const Json& c) { return text_of(c, "board_id") == board_id; });
    // live_columns filters the fetched rows before they are appended.
    for (auto& c : live_columns(rows)) columns_.push_back(std::move(c));
    status_.error.clear();
    publish_status();
  } catch (const std::exception& e) {
    spdlog::warn("[Boards] fetching columns failed: {}", e.what());
    // A failure records the error on the status and skips the background sync.
    status_.fail("Failed to fetch columns", events_, status_extras());
    co_return;
  }
  spawn(sync_columns());
}

std::vector<Json> BoardsStore::get_columns_for_board(const std::string& board_id) const {
  std::vector<Json> mine;
  for (const auto& c : columns_)
    if (text_of(c, "board_id") == board_id) mine.push_back(c);
  return live_columns(mine);
}

asio::awaitable<Json> BoardsStore::create_column(Json fields) {
  if (!fields.is_object()) throw Error("invalid_input", "Column fields must be an object");
  const std::string uid = ctx_.signed_in_user();
  const std::string board_id = text_of(fields, "board_id");
  // board_id is required, checked as a UUID, and removed before the field checks, which would
  // reject it.
  if (board_id.empty()) throw Error("invalid_input", "board_id is required");
  store::require_uuid(board_id, "board_id");
  fields.erase("board_id");
  for (auto it = fields.begin(); it != fields.end(); ++it) check_column_field(it.key(), it.value());
  // Without a position the column goes after the last listed one of its board: columns at 0, 1 and
  // 2 give 3, and no columns give 0.
  std::int64_t position = 0;
  if (fields.contains("position")) {
    position = fields["position"].get<std::int64_t>();
  } else {
    auto mine = get_columns_for_board(board_id);
    if (!mine.empty()) position = mine.back().value("position", std::int64_t{0}) + 1;
  }
  Json record = new_column(uid, board_id, ctx_.now_iso());
  for (auto it = fields.begin(); it != fields.end(); ++it) record[it.key()] = it.value();
  record["position"] = position;
  ctx_.queue.write_and_enqueue(ctx_.db.board_columns, record, "board_column", "create", record);
  columns_.push_back(record);
  // columns_ is kept in position order; the sort is stable, so equal positions keep insertion
  // order.
  std::stable_sort(columns_.begin(), columns_.end(), [](const Json& a, const Json& b) {
    return a.value("position", std::int64_t{0}) < b.value("position", std::int64_t{0});
  });
  publish_status();
  co_await insert_remote(ctx_.db.board_columns, "board_columns", "board_column", record);
  // Answers the listed copy after the insert, so a successful insert shows as synced.
  for (const auto& c : columns_)
    if (c["id"] == record["id"]) co_return c;
  co_return record;
}

asio::awaitable<Json> BoardsStore::update_column(std::string id, Json changes) {
  ctx_.signed_in_user();
  Json& listed = listed_column(id);
  Json record = changed(listed, changes, true);
  ctx_.queue.write_and_enqueue(ctx_.db.board_columns, record, "board_column", "update", record);
  // The listed column is replaced in place and the list re-sorted, since its position may have
  // changed.
  listed = record;
  std::stable_sort(columns_.begin(), columns_.end(), [](const Json& a, const Json& b) {
    return a.value("position", std::int64_t{0}) < b.value("position", std::int64_t{0});
  });
  publish_status();
  spawn(sync_columns());
  co_return record;
}

asio::awaitable<void> BoardsStore::delete_column(std::string id) {
  const std::string uid = ctx_.signed_in_user();
  Json record = soft_deleted(listed_column(id), ctx_.now());
  ctx_.queue.write_and_enqueue(ctx_.db.board_columns, record, "board_column", "delete", record);
  std::erase_if(columns_, [&](const Json& c) { return text_of(c, "id") == id; });
  publish_status();
  // A task left pointing at a deleted column would vanish from the board; cleared, it is placed
  // again by its status.
  auto placed = ctx_.db.tasks.query(Query::where("column_id").equals(id));
  for (const auto& t : placed) {
    if (text_of(t, "user_id") != uid || !store::is_live(t)) continue;
    // Only column_id is cleared; board_id and status stay.
    co_await tasks_.update_task(text_of(t, "id"), store::field("column_id", nullptr));
  }
  spawn(sync_columns());
}

asio::awaitable<Json> BoardsStore::create_from_template(std::string template_id, std::optional<std::string> title) {
  const BoardTemplate* t = find_template(template_id);
  // An unknown template fails before anything is written.
  if (!t) throw Error("invalid_input", "Unknown board template: " + template_id);
  const std::string uid = ctx_.signed_in_user();
  // The user's first board, counted from the database, becomes the default.
  const bool first = live_of(ctx_.db.boards.query(Query::where("user_id").equals(uid))).empty();
  // A missing or blank title takes the template's title.
  Json fields = template_board(*t, title && !store::is_blank(*title) ? *title : std::string(t->title), first);
  Json board = co_await create_board(std::move(fields));
  const std::string board_id = board["id"];
  // Columns are created one by one in template order; create_board made the board current and
  // emptied the column list, so each column takes the next position: 0, 1, 2 and so on.
  for (const auto& c : t->columns) {
    Json col = template_column(c, board_id);
    co_await create_column(std::move(col));
  }
  co_return board;
}

BoardsStore::Snapshot BoardsStore::snapshot(const std::string& board_id) {
  const std::string uid = ctx_.signed_in_user();
  // Reads the database rather than the in-memory lists; the board must belong to the user and be
  // live.
  auto board = store::owned_record(ctx_.db.boards, uid, board_id);
  if (!board || !store::is_live(*board)) throw Error("not_found", "Board not found");
  Snapshot s;
  s.board = *board;
  auto cols = ctx_.db.board_columns.query(Query::where("board_id").equals(board_id));
  std::erase_if(cols, [&](const Json& c) { return text_of(c, "user_id") != uid; });
  s.columns = live_columns(cols);
  // Every live task of the user; callers narrow them to the board.
  s.tasks = live_of(ctx_.db.tasks.query(Query::where("user_id").equals(uid)));
  return s;
}

ExportFile BoardsStore::export_board(const std::string& board_id, const std::string& format, int utc_offset_minutes) {
  // The board must also be listed in memory.
  if (!get_board(board_id)) throw Error("not_found", "Board not found");
  auto s = snapshot(board_id);
  // Tasks come from the tasks store's list, not the snapshot; export_data keeps those that name
  // the board.
  return boards::export_board(export_data(s.board, s.columns, tasks_.tasks()), format, {ctx_.now(), utc_offset_minutes});
}

BoardMetrics BoardsStore::get_board_metrics(const std::string& board_id) {
  try {
    auto s = snapshot(board_id);
    return board_metrics(s.board, s.columns, s.tasks, ctx_.now());
  } catch (const std::exception& e) {
    spdlog::warn("[Boards] metrics of {} failed: {}", board_id, e.what());
    // Any failure, not-found included, answers empty metrics.
    return {};
  }
}

asio::awaitable<void> BoardsStore::move_task(std::string task_id, std::string column_id,
                                             std::optional<std::vector<std::string>> ordered_ids) {
  const std::string uid = ctx_.signed_in_user();
  store::require_uuid(task_id, "taskId");
  store::require_uuid(column_id, "columnId");
  auto column = store::owned_record(ctx_.db.board_columns, uid, column_id);
  if (!column || !store::is_live(*column)) throw Error("not_found", "Column not found");
  auto task = store::owned_record(ctx_.db.tasks, uid, task_id);
  if (!task || !store::is_live(*task)) throw Error("not_found", "Task not found");
  // The task's status follows the target column.
  const std::string status = column_status(*column);
  Json moved = placement(column_id, (*column)["board_id"], status);
  // moved_to_column_at is set only when the column changes; reordering within one column keeps it.
  if (text_of(*task, "column_id") != column_id) moved["moved_to_column_at"] = ctx_.now_iso();
  // Without an order the task goes to position 0 and no other task is touched.
  if (!ordered_ids) {
    moved["board_position"] = 0;
    co_await tasks_.update_task(task_id, std::move(moved));
    co_return;
  }
  std::vector<std::string> order = *ordered_ids;
  // The moved task is put first when the order leaves it out.
  if (std::find(order.begin(), order.end(), task_id) == order.end()) order.insert(order.begin(), task_id);
  // One gesture, one local transaction: the dropped card and every card it pushed along.
  std::vector<std::pair<std::string, Json>> changes;
  std::set<std::string> seen;
  std::int64_t at = 0;
  // Positions follow each id's first occurrence: for task a and order [b, a, b, c], b gets 0, a 1
  // and c 2. A missing or deleted task still uses up its position, and a task already at its
  // position is not rewritten.
  for (const auto& id : order) {
    if (!seen.insert(id).second) continue;
    const std::int64_t position = at++;
    if (id == task_id) {
      moved["board_position"] = position;
      changes.emplace_back(task_id, moved);
      continue;
    }
    auto other = store::owned_record(ctx_.db.tasks, uid, id);
    if (!other || !store::is_live(*other)) continue;
    auto p = other->find("board_position");
    if (p != other->end() && p->is_number_integer() && p->get<std::int64_t>() == position) continue;
    changes.emplace_back(id, store::field("board_position", position));
  }
  // The moved task's change is always included, since it carries the column and status.
  co_await tasks_.update_tasks(std::move(changes));
}

asio::awaitable<void> BoardsStore::sync_boards() { co_await serialized(board_replay_, true); }
asio::awaitable<void> BoardsStore::sync_columns() { co_await serialized(column_replay_, false); }

asio::awaitable<void> BoardsStore::serialized(Serial& s, bool boards) {
  // A replay already running picks up this request by going round again when it ends; two at once
  // would send the same entries twice.
  if (s.running) {
    // The caller returns at once; its request is served by the running loop's next round.
    s.again = true;
    co_return;
  }
  s.running = true;
  // Clears running when the coroutine ends by return, exception or destruction, so a failed replay
  // never blocks later ones.
  struct Done {
    Serial& s;
    ~Done() { s.running = false; }
  } done{s};
  do {
    s.again = false;
    // rounds_ counts every replay round started.
    ++rounds_;
    try {
      co_await replay_and_pull(boards);
    } catch (const std::exception& e) {
      // A failed round is logged, and the loop still checks whether another was asked for.
      spdlog::warn("[Boards] {} replay failed: {}", boards ? "board" : "column", e.what());
    }
  } while (s.again);
}

asio::awaitable<void> BoardsStore::replay_and_pull(bool boards) {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  // With no user signed in there is nothing to replay or pull.
  if (uid.empty()) co_return;
  store::Table& table = boards ? ctx_.db.boards : ctx_.db.board_columns;
  const char* remote = boards ? "boards" : "board_columns";
  const char* type = boards ? "board" : "board_column";
  store::ReplayOptions options;
  options.user_id = uid;
  options.limit_attempts = false;
  auto guard = co_await store::ReplayGuard::read(ctx_.client, remote, ctx_.queue.entries(type));
  // is_stale comes from the guard built from the backend's rows for the queued entries, applied
  // against the local table.
  options.is_stale = guard.stale_rule(table, uid);
  auto sender = [this, &table, remote, uid](const store::QueueEntry& e) -> asio::awaitable<bool> {
    if (e.operation == "delete") {
      // The deletion carries its own edit time (the queued record's), as every write does: dated by
      // the replay, it could lose to an edit another device made before it, and the board would come back.
      const Json at = e.data.is_object() && e.data.contains("deleted_at") && e.data["deleted_at"].is_string()
                          ? e.data["deleted_at"]
                          : Json(ctx_.now_iso());
      Json deletion = store::field("deleted_at", at);
      deletion["updated_at"] = e.data.is_object() && e.data.contains("updated_at") && e.data["updated_at"].is_string()
                                   ? e.data["updated_at"]
                                   : at;
      // A deletion sends only its two timestamps; false leaves the entry queued.
      auto r = co_await ctx_.client.from(remote).update(deletion).eq("id", e.entity_id).execute();
      if (!r.ok()) co_return false;
      if (auto current = store::owned_record(table, uid, e.entity_id); current && version_of(*current) == version_of(e.data))
        table.update(e.entity_id, {{"synced", true}});
      co_return true;
    }
    // Creates and updates go out as an upsert of the queued record, with id and user_id set from
    // the entry and the signed-in user whatever the data holds.
    Json data = e.data.is_object() ? e.data : Json::object();
    data["id"] = e.entity_id;
    data["user_id"] = uid;
    auto r = co_await ctx_.client.from(remote).upsert(store::prepare_for_supabase(data)).execute();
    if (!r.ok()) co_return false;
    // Synced only when no later edit of the record came in while this one travelled.
    if (auto current = store::owned_record(table, uid, e.entity_id); current && version_of(*current) == version_of(data))
      table.update(e.entity_id, {{"synced", true}});
    co_return true;
  };
  co_await ctx_.queue.replay(type, sender, options);

  // Soft-deleted rows too: a board or column deleted on another device leaves this one's list.
  auto q = ctx_.client.from(remote);
  q.select("*").eq("user_id", uid);
  // Columns are requested in position order; boards come as the backend returns them and are
  // sorted on reload.
  if (!boards) q.order("position", true);
  auto r = co_await q.execute();
  if (!r.ok() || !r.data.is_array()) co_return;
  // If the user changed during the request, the rows are dropped rather than written into another
  // session.
  if ((ctx_.user_id ? ctx_.user_id() : std::string()) != uid) co_return;
  pull_rows(uid, boards, r.data);
}

void BoardsStore::pull_rows(const std::string& uid, bool boards, const Json& rows) {
  // An empty answer changes nothing, so it never removes a local board or column.
  if (rows.empty()) return;
  store::Table& table = boards ? ctx_.db.boards : ctx_.db.board_columns;
  const store::RecordSync what{boards ? "board" : "board_column", boards ? "boards" : "board_columns", table};
  // pulled_rows picks the backend rows to write, each converted to local form.
  auto writes = store::pulled_rows(ctx_, what, uid, rows, [](const Json& row) -> std::optional<Json> { return local_form(row); });
  // All writes land in one transaction before the lists are rebuilt from the database.
  ctx_.db.transaction([&] { table.bulk_put(writes); });
  if (boards) {
    reload_boards(uid);
    events_.reset(state());
  } else {
    reload_columns(uid);
    publish_status();
  }
}

}  // namespace brindle::boards

