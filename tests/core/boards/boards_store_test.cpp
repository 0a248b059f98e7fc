// The boards store against a throwaway brindle-backend: templates, card moves through the tasks
// store, WIP counts, one replay at a time, pulls that leave queued edits alone, and column deletes
// that leave no task stranded.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <set>

#include "boards/boards_store.h"
#include "planning/stores_fixture.h"

namespace brindle::stores_testing {
namespace {

// Adds a BoardsStore built over the shared context and the fixture's own tasks store, so card
// moves write through the same tasks store whose rows the tests read back.
class BoardsStoreTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    // Built after the base SetUp, which supplies the ctx_ and tasks_ it takes.
    boards_ = std::make_unique<boards::BoardsStore>(*ctx_, *tasks_);
  }
  // Waits until both stores have no background work left, because moves and deletes below also
  // write tasks through tasks_; waiting on one store alone could leave uploads running into the
  // next assertion.
  void settle_boards() {
    ASSERT_TRUE(pump_until(io_, [this] {
      return boards_->pending_background() == 0 && tasks_->pending_background() == 0;
    }));
  }
  // Settling after the create lets the uploads finish, which the checks on synced rows and on
  // backend rows need.
  Json from_template(const std::string& id, std::optional<std::string> title = {}) {
    Json b = run(io_, boards_->create_from_template(id, title));
    settle_boards();
    return b;
  }
  std::vector<Json> columns_of(const Json& board) { return boards_->get_columns_for_board(board["id"]); }
  // Returns the first column with that title; on a miss it records a failure but returns an empty
  // id so the test goes on.
  std::string column_id(const Json& board, const std::string& title) {
    for (const auto& c : columns_of(board))
      if (c["title"] == title) return c["id"];
    ADD_FAILURE() << "no column " << title;
    return {};
  }
  std::string add(Json fields) { return run(io_, tasks_->add_task(std::move(fields))); }
  // Reads the task row straight from the local database, or null if it is absent.
  Json task(const std::string& id) { return db_->tasks.get(id).value_or(Json(nullptr)); }
  // order, when given, is the column's full list of task ids after the drop; leaving it out moves
  // the card without reordering.
  void move(const std::string& task_id, const std::string& column, std::optional<std::vector<std::string>> order = {}) {
    run(io_, boards_->move_task(task_id, column, std::move(order)));
    settle_boards();
  }
  // The tasks a column shows, by the store's placement rules, in order.
  std::vector<std::string> shown(const Json& board, const std::string& column) {
    // Layout comes from the store's own snapshot and board_layout, so board-less tasks are placed
    // the same way the board view would place them.
    auto snap = boards_->snapshot(board["id"]);
    std::vector<std::string> out;
    for (const auto& cc : boards::board_layout(snap.board, snap.columns, snap.tasks))
      if (cc.column["id"] == column)
        for (const auto& t : cc.tasks) out.push_back(t["id"]);
    return out;
  }
  // Counts the requests the faulty transport saw with that method and with the path anywhere in
  // the URL.
  int requests(const std::string& method, const std::string& path) {
    int n = 0;
    for (const auto& r : faulty_.seen())
      if (r.method == method && r.url.find(path) != std::string::npos) ++n;
    return n;
  }

  std::unique_ptr<boards::BoardsStore> boards_;
};

// Each template gives its own title, columns, colors and WIP limits; is_default is true only for
// the fixture's first board, and each new board becomes the current one.
TEST_F(BoardsStoreTest, TemplatesMakeTheirColumnsAndOnlyTheFirstBoardIsDefault) {
  struct Case {
    const char* id;
    const char* title;
    std::vector<std::tuple<std::string, std::string, Json, bool>> columns;
  };
  const Case cases[] = {
      {"scrum",
       "My Scrum Board",
       {{"Backlog", "#64748b", nullptr, false},
        {"To Do", "#3b82f6", 10, false},
        {"In Progress", "#f59e0b", 3, false},
        {"Review", "#8b5cf6", 5, false},
        {"Done", "#10b981", nullptr, true}}},
      {"kanban", "My Kanban Board", {{"To Do", "#3b82f6", nullptr, false}, {"In Progress", "#f59e0b", 5, false}, {"Done", "#10b981", nullptr, true}}},
      {"custom", "My Board", {{"To Do", "#3b82f6", nullptr, false}, {"Done", "#10b981", nullptr, true}}},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Json b = from_template(c.id);
    EXPECT_EQ(b["title"], c.title);
    EXPECT_EQ(b["template_type"], c.id);
    EXPECT_EQ(b["is_default"], first);
    EXPECT_EQ(boards_->current_board_id(), b["id"]);
    first = false;
    auto cols = columns_of(b);
    ASSERT_EQ(cols.size(), c.columns.size());
    for (std::size_t i = 0; i < cols.size(); ++i) {
      // A null wip means the column has no limit; done marks the single completion column of each
      // template.
      auto [title, color, wip, done] = c.columns[i];
      EXPECT_EQ(cols[i]["title"], title);
      EXPECT_EQ(cols[i]["color"], color);
      EXPECT_EQ(cols[i]["wip_limit"], wip);
      EXPECT_EQ(cols[i]["is_done_column"], done);
      // Positions run 0, 1, 2 and so on, in template order.
      EXPECT_EQ(cols[i]["position"], i);
      // Created online: on the backend and synced, no entry left.
      EXPECT_EQ(db_->board_columns.get(cols[i]["id"])->at("synced"), true);
    }
    EXPECT_EQ(backend_row("boards", b["id"])["title"], c.title);
  }
  // Every create above ran online, so nothing is left queued for boards or columns.
  EXPECT_TRUE(entries("board").empty());
  EXPECT_TRUE(entries("board_column").empty());
  // A given title replaces the template's default title.
  Json named = from_template("kanban", "Sprint 12");
  EXPECT_EQ(named["title"], "Sprint 12");
  // An unknown template id throws rather than creating an empty board.
  EXPECT_THROW(run(io_, boards_->create_from_template("waterfall", std::nullopt)), Error);
}

TEST_F(BoardsStoreTest, CardMovesChangeColumnStatusAndOrderThroughTheTasksStore) {
  Json board = from_template("scrum");
  const std::string backlog = column_id(board, "Backlog"), progress = column_id(board, "In Progress"),
                    review = column_id(board, "Review"), done = column_id(board, "Done");
  std::string a = add({{"title", "A"}});
  // A board-less todo task shows once, in the backlog of the default board.
  EXPECT_EQ(shown(board, backlog), std::vector<std::string>{a});
  // The task is shown only once: To Do, the next column, does not also show it.
  EXPECT_TRUE(shown(board, column_id(board, "To Do")).empty());

  // Moving into Done sets the status, the column and the board id, and stamps both completed_at
  // and moved_to_column_at.
  move(a, done);
  EXPECT_EQ(task(a)["status"], "done");
  EXPECT_EQ(task(a)["column_id"], done);
  EXPECT_EQ(task(a)["board_id"], board["id"]);
  ASSERT_TRUE(task(a).contains("completed_at"));
  const Json completed = task(a)["completed_at"];
  EXPECT_TRUE(task(a).contains("moved_to_column_at"));
  // Leaving Done gives in-progress but keeps completed_at as it was, so the first completion time
  // survives.
  move(a, progress);
  EXPECT_EQ(task(a)["status"], "in-progress");
  EXPECT_EQ(task(a)["completed_at"], completed);
  move(a, review);
  EXPECT_EQ(task(a)["status"], "todo");

  // Reordering within a column renumbers it 0, 1, 2 and writes only the cards that moved.
  std::string b = add({{"title", "B"}}), c = add({{"title", "C"}});
  // Each order lists the whole column, so B is placed after A and then C after both.
  move(b, review, std::vector<std::string>{a, b});
  move(c, review, std::vector<std::string>{a, b, c});
  EXPECT_EQ(shown(board, review), (std::vector<std::string>{a, b, c}));
  // Recorded so the check at the end can show a renumbered card gets exactly one new version.
  const auto version_a = task(a)["version"];
  // One drop is one gesture: the three cards it renumbers are written together and reach the
  // pages as one event (offline here, so no upload's read-back adds events of its own).
  online_.set_online(false);
  // Only the events this drop produces are counted, from this index on.
  const std::size_t seen_before = events_.size();
  move(c, review, std::vector<std::string>{c, a, b});
  std::vector<Json> task_events;
  for (std::size_t i = seen_before; i < events_.size(); ++i)
    if (events_[i].first == "store:tasks") task_events.push_back(events_[i].second);
  // One store:tasks upsert of three records means the renumbered cards were written in a single
  // batch.
  ASSERT_EQ(task_events.size(), 1u);
  EXPECT_EQ(task_events[0]["op"], "upsert");
  EXPECT_EQ(task_events[0]["records"].size(), 3u);
  std::set<std::string> queued;
  for (const auto& e : queue_->entries("task"))
    if (e.operation == "update") queued.insert(e.entity_id);
  // Offline, each renumbered card leaves one update entry in the queue.
  EXPECT_EQ(queued, (std::set<std::string>{a, b, c}));
  online_.set_online(true);
  // After c, a, b every card changed position (c 2→0, a 0→1, b 1→2), which is why all three were
  // written and a's version went up by one.
  EXPECT_EQ(shown(board, review), (std::vector<std::string>{c, a, b}));
  EXPECT_EQ(task(c)["board_position"], 0);
  EXPECT_EQ(task(b)["board_position"], 2);
  EXPECT_EQ(task(a)["version"], version_a.get<int>() + 1);

  // A column named "Finit" gives "done" to what moves in, but takes no board-less done task.
  Json finit = run(io_, boards_->create_column({{"board_id", board["id"]}, {"title", "Finit"}, {"position", 0}}));
  settle_boards();
  std::string d = add({{"title", "D"}, {"status", "done"}});
  // "Finit" sets done on cards moved into it, yet a board-less done task is placed in the
  // is_done_column, not here.
  EXPECT_TRUE(shown(board, finit["id"]).empty());
  EXPECT_EQ(shown(board, done), std::vector<std::string>{d});
  move(a, finit["id"]);
  EXPECT_EQ(task(a)["status"], "done");
}

// Four cards go into a column limited to 3 and every move succeeds; the limit is only reported.
TEST_F(BoardsStoreTest, WipLimitIsShownNeverEnforced) {
  Json board = from_template("scrum");
  const std::string progress = column_id(board, "In Progress");
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(add({{"title", "T" + std::to_string(i)}}));
    move(ids.back(), progress);
  }
  EXPECT_EQ(shown(board, progress).size(), 4u);
  // wipViolations lists each column over its limit, with its count and its limit.
  Json m = boards_->get_board_metrics(board["id"]).to_json();
  ASSERT_EQ(m["wipViolations"].size(), 1u);
  EXPECT_EQ(m["wipViolations"][0]["count"], 4);
  EXPECT_EQ(m["wipViolations"][0]["wipLimit"], 3);
  // The counts cover only the four tasks moved here.
  EXPECT_EQ(m["totalTasks"], 4);
  EXPECT_EQ(m["inProgressTasks"], 4);
  // No done task: both averages are none.
  EXPECT_TRUE(m["avgLeadTimeHours"].is_null());
  EXPECT_TRUE(m["avgCycleTimeHours"].is_null());
}

TEST_F(BoardsStoreTest, OneReplayRunsAtATimeAndAnotherRoundPicksUpLateRequests) {
  // Offline with the backend down, the rename can only be queued.
  Json board = from_template("kanban");
  online_.set_online(false);
  backend_down();
  run(io_, boards_->update_board(board["id"], {{"title", "Renommé"}}));
  settle_boards();
  ASSERT_EQ(entries("board").size(), 1u);
  // A refused entry stays, retry_count untouched.
  EXPECT_EQ(entries("board")[0].retry_count, 0);
  backend_up();
  online_.set_online(true);
  // Baselines, so that only the requests and rounds from these three replays are counted.
  const int upserts_before = requests("POST", "/rest/v1/boards");
  const int rounds_before = boards_->replay_rounds();
  // Three replays asked for at once, as after quick successive changes.
  for (int i = 0; i < 3; ++i) boost::asio::co_spawn(io_, boards_->sync_boards(), boost::asio::detached);
  // Waits for the queue to empty and for two rounds: one that replays, one more that answers the
  // requests made while it ran.
  ASSERT_TRUE(pump_until(io_, [&] { return entries("board").empty() && boards_->replay_rounds() >= rounds_before + 2; }));
  // The pull that follows the replay shows up as a GET on boards.
  ASSERT_TRUE(pump_until(io_, [&] { return requests("GET", "/rest/v1/boards") > 0; }));
  // restart clears the context's stopped state so poll can run the handlers still queued; a third
  // replay would have posted by then.
  io_.restart();
  io_.poll();
  // Three requests led to one upload of the entry.
  EXPECT_EQ(requests("POST", "/rest/v1/boards") - upserts_before, 1);
  // The two late requests became one more round, not two more replays.
  EXPECT_EQ(boards_->replay_rounds(), rounds_before + 2);
  EXPECT_EQ(backend_row("boards", board["id"])["title"], "Renommé");
  EXPECT_EQ(db_->boards.get(board["id"])->at("synced"), true);
}

TEST_F(BoardsStoreTest, PullLeavesBoardsAndColumnsWithQueuedWritesAlone) {
  // A board from a template gives the To Do column whose edit is queued below.
  Json board = from_template("kanban");
  const std::string todo = column_id(board, "To Do");
  // Writes are refused, reads answer: the replay keeps the entries and the pull still runs.
  faulty_.fail = [](const store::HttpRequest& r) {
    // The predicate refuses every write to boards or columns and lets reads through.
    return r.method != "GET" && (r.url.find("/rest/v1/boards") != std::string::npos ||
                                 r.url.find("/rest/v1/board_columns") != std::string::npos);
  };
  run(io_, boards_->update_board(board["id"], {{"title", "Édité hors ligne"}}));
  run(io_, boards_->update_column(todo, {{"title", "À faire"}, {"wip_limit", 4}}));
  settle_boards();
  // The pull runs after the failed replay and must not overwrite rows whose entries are still
  // queued; synced stays false.
  run(io_, boards_->sync_boards());
  run(io_, boards_->sync_columns());
  EXPECT_EQ(db_->boards.get(board["id"])->at("title"), "Édité hors ligne");
  EXPECT_EQ(db_->boards.get(board["id"])->at("synced"), false);
  EXPECT_EQ(db_->board_columns.get(todo)->at("title"), "À faire");
  // The store's own view agrees with the local database, not with the backend.
  EXPECT_EQ(boards_->get_board(board["id"])->at("title"), "Édité hors ligne");
  // Index 0 is To Do, so its new limit was kept too.
  EXPECT_EQ(boards_->get_columns_for_board(board["id"])[0]["wip_limit"], 4);
  // Once the writes go through, the pull agrees with them.
  faulty_.fail = nullptr;
  // With failures off, the replay empties the queue, the backend takes the edits and the rows come
  // back synced.
  run(io_, boards_->sync_boards());
  run(io_, boards_->sync_columns());
  EXPECT_TRUE(entries("board").empty());
  EXPECT_TRUE(entries("board_column").empty());
  EXPECT_EQ(backend_row("board_columns", todo)["title"], "À faire");
  EXPECT_EQ(db_->board_columns.get(todo)->at("synced"), true);
}

// client_ writes to the backend directly, as another device would, bypassing the stores.
TEST_F(BoardsStoreTest, ABoardDeletedOnAnotherDeviceLeavesTheListAtThePull) {
  Json gone = from_template("kanban", "Supprimé ailleurs");
  Json kept = from_template("kanban", "Gardé");
  const std::string column = column_id(kept, "To Do");
  // Another device soft-deletes the first board and a column of the second.
  for (const auto& [table, id] : {std::pair<std::string, std::string>{"boards", gone["id"]}, {"board_columns", column}})
    ASSERT_TRUE(run(io_, client_->from(table).update({{"deleted_at", "2026-03-16T08:00:00.000Z"}}).eq("id", id).execute()).ok());
  // Only the pulls bring the remote deletes in.
  run(io_, boards_->sync_boards());
  run(io_, boards_->sync_columns());
  // The deleted board leaves the store's list, while its local row stays, with deleted_at set.
  ASSERT_EQ(boards_->boards().size(), 1u);
  EXPECT_EQ(boards_->boards()[0]["id"], kept["id"]);
  EXPECT_FALSE(db_->boards.get(gone["id"])->at("deleted_at").is_null());
  // The column deleted remotely is no longer listed for the kept board.
  for (const auto& c : columns_of(kept)) EXPECT_NE(c["id"], column);
}

TEST_F(BoardsStoreTest, DeletingAColumnOrABoardLeavesNoTaskStranded) {
  Json board = from_template("scrum");
  const std::string review = column_id(board, "Review");
  std::string a = add({{"title", "Relire"}});
  move(a, review);
  ASSERT_EQ(task(a)["column_id"], review);
  // Deleting the column clears the card's column but not its board.
  run(io_, boards_->delete_column(review));
  settle_boards();
  EXPECT_TRUE(task(a)["column_id"].is_null());
  EXPECT_EQ(task(a)["board_id"], board["id"]);
  // Placed again by its status ("todo" after Review): the backlog shows it.
  EXPECT_EQ(shown(board, column_id(board, "Backlog")), std::vector<std::string>{a});
  // The column is soft-deleted locally, and later updates to it throw.
  EXPECT_EQ(db_->board_columns.get(review)->at("deleted_at").is_string(), true);
  EXPECT_THROW(run(io_, boards_->update_column(review, {{"title", "x"}})), Error);

  // Deleting the board clears board_id on its tasks, empties the list, clears the current board
  // and soft-deletes every column of the board.
  run(io_, boards_->delete_board(board["id"]));
  settle_boards();
  EXPECT_TRUE(task(a)["board_id"].is_null());
  EXPECT_TRUE(boards_->boards().empty());
  EXPECT_TRUE(boards_->current_board_id().empty());
  for (const auto& c : db_->board_columns.query(store::Query::where("board_id").equals(board["id"])))
    EXPECT_TRUE(c["deleted_at"].is_string());
}

// Each bad change throws before anything is queued: a non-hex color, an unknown template, a
// user_id, and a non-boolean is_default.
TEST_F(BoardsStoreTest, BadFieldsAreRefusedAndWriteNothing) {
  Json board = from_template("custom");
  const auto queued = queue_->entries("board").size();
  for (const Json& changes : {Json{{"color", "red"}}, Json{{"template_type", "waterfall"}}, Json{{"user_id", "x"}},
                              Json{{"is_default", "yes"}}}) {
    SCOPED_TRACE(changes.dump());
    EXPECT_THROW(run(io_, boards_->update_board(board["id"], changes)), Error);
  }
  // A column needs a board id, and a WIP limit of 0 is refused.
  EXPECT_THROW(run(io_, boards_->create_column({{"title", "x"}})), Error);
  EXPECT_THROW(run(io_, boards_->create_column({{"board_id", board["id"]}, {"wip_limit", 0}})), Error);
  // No board entry was added and the custom board still has its two columns.
  EXPECT_EQ(queue_->entries("board").size(), queued);
  EXPECT_EQ(columns_of(board).size(), 2u);
}

}  // namespace
}  // namespace brindle::stores_testing
