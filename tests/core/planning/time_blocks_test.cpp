// Time blocks against a throwaway brindle-backend: the write path (local record and "timeblock"
// queue entry together, then the backend), the replay by "Sync", the pull that leaves unsynced
// blocks alone, conflicts and the checks on a block's fields.
#include "calendar/time_blocks_store.h"
#include "planning/planning_fixture.h"

namespace brindle::stores_testing {
namespace {

class TimeBlocksTest : public PlanningTest {
 protected:
  // The block store is built on the shared context after the base fixture's setup, so that context
  // exists first.
  void SetUp() override {
    PlanningTest::SetUp();
    blocks_ = std::make_unique<calendar::TimeBlocksStore>(*ctx_);
  }
  void TearDown() override {
    // Background work is drained before the base teardown, so no block write is still running once
    // the context goes.
    settle_blocks();
    PlanningTest::TearDown();
  }
  void settle_blocks() {
    // `pump_until` drives `io_` until no background work is pending; if that never happens the
    // assertion fails the test.
    ASSERT_TRUE(pump_until(io_, [this] { return blocks_->pending_background() == 0; }));
  }
  Json add(const std::string& title, const char* start, const char* end, Json extra = Json::object()) {
    Json fields = {{"title", title}, {"start_time", start}, {"end_time", end}};
    // Extra fields are merged over the three basic ones, so a test can also replace the title or
    // times.
    fields.update(extra);
    return run(io_, blocks_->add_time_block(fields));
  }
  Json local(const std::string& id) { return db_->time_blocks.get(id).value_or(Json(nullptr)); }
  std::vector<std::string> listed_titles() {
    std::vector<std::string> out;
    // The state is held here: a range over a member of the temporary would read freed memory.
    const Json state = blocks_->state();
    for (const auto& b : state["list"]) out.push_back(b["title"]);
    return out;
  }

  std::unique_ptr<calendar::TimeBlocksStore> blocks_;
};

TEST_F(TimeBlocksTest, WritesReachTheBackendAndEditingKeepsTheRecurrence) {
  const std::string rule = "DTSTART:20260316T090000Z\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO";
  const Json b = add("Deep Work Session", "2026-03-16T09:00:00.000Z", "2026-03-16T11:00:00.000Z",
                     {{"recurrence_rule", rule}, {"description", "Concentration"}});
  const std::string id = b["id"];
  // A new block starts at version 1 with its default color, not locked, and marked recurring
  // because it has a recurrence rule.
  EXPECT_EQ(b["version"], 1);
  EXPECT_EQ(b["color"], "#3b82f6");
  EXPECT_EQ(b["is_recurring"], true);
  EXPECT_EQ(b["is_locked"], false);
  // The record and its entry landed together, before any answer.
  ASSERT_EQ(entries("timeblock").size(), 1u);
  // Once background work settles, the block is synced, its entry is gone and the backend row
  // exists.
  settle_blocks();
  EXPECT_EQ(local(id)["synced"], true);
  EXPECT_TRUE(entries("timeblock").empty());
  EXPECT_EQ(backend_row("timeblocks", id)["title"], "Deep Work Session");

  // Only the title is sent, yet the backend row keeps the recurrence rule and its flag and moves
  // to version 2.
  run(io_, blocks_->update_time_block(id, {{"title", "Travail profond"}}));
  settle_blocks();
  const Json row = backend_row("timeblocks", id);
  EXPECT_EQ(row["title"], "Travail profond");
  EXPECT_EQ(row["recurrence_rule"], rule);
  EXPECT_EQ(row["is_recurring"], true);
  EXPECT_EQ(row["version"], 2);
  EXPECT_EQ(local(id)["synced"], true);

  run(io_, blocks_->delete_time_block(id));
  // The block leaves the list at once, before the backend has answered.
  EXPECT_TRUE(listed_titles().empty());
  settle_blocks();
  EXPECT_FALSE(backend_row("timeblocks", id)["deleted_at"].is_null());
  EXPECT_FALSE(local(id)["deleted_at"].is_null());
  EXPECT_TRUE(entries("timeblock").empty());
  const Json last = last_event("store:timeblocks");
  // The last page event removes the block instead of resetting the whole list.
  EXPECT_EQ(last["op"], "remove");
}

TEST_F(TimeBlocksTest, AnOfflineBlockIsQueuedAndSyncSendsIt) {
  online_.set_online(false);
  const std::string id = add("Hors ligne", "2026-03-17T09:00:00.000Z", "2026-03-17T10:00:00.000Z")["id"];
  EXPECT_EQ(listed_titles(), std::vector<std::string>{"Hors ligne"});
  // An offline edit adds a second entry, so the queue holds a create followed by an update.
  run(io_, blocks_->update_time_block(id, {{"end_time", "2026-03-17T10:30:00.000Z"}}));
  settle_blocks();
  EXPECT_EQ(local(id)["synced"], false);
  auto queued = entries("timeblock");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].operation, "create");
  EXPECT_EQ(queued[1].operation, "update");

  // Back online, a pull on its own (the backend has never seen the block) keeps it listed and queued.
  online_.set_online(true);
  run(io_, blocks_->sync_time_blocks());
  EXPECT_EQ(listed_titles(), std::vector<std::string>{"Hors ligne"});
  EXPECT_EQ(local(id)["synced"], false);
  EXPECT_EQ(local(id)["end_time"], "2026-03-17T10:30:00.000Z");
  EXPECT_EQ(entries("timeblock").size(), 2u);

  // `synchronize` replays both entries in order, so the queue empties and the block becomes
  // synced.
  EXPECT_TRUE(run(io_, sync_->synchronize()));
  EXPECT_TRUE(entries("timeblock").empty());
  EXPECT_EQ(local(id)["synced"], true);
  // Only the first 16 characters are compared, so the backend's form of seconds and offset does
  // not matter.
  EXPECT_EQ(backend_row("timeblocks", id)["end_time"].get<std::string>().substr(0, 16), "2026-03-17T10:30");
  EXPECT_EQ(listed_titles(), std::vector<std::string>{"Hors ligne"});
}

TEST_F(TimeBlocksTest, ThePullNeverOverwritesABlockThatIsStillUnsynced) {
  const std::string mine = add("Réunion", "2026-03-18T09:00:00.000Z", "2026-03-18T10:00:00.000Z")["id"];
  const std::string theirs = add("Sport", "2026-03-18T17:00:00.000Z", "2026-03-18T18:00:00.000Z")["id"];
  settle_blocks();
  // Another device renames both on the backend; this one renames the first offline.
  for (const auto& id : {mine, theirs})
    ASSERT_TRUE(run(io_, client_->from("timeblocks").update({{"title", "Renommé ailleurs"}, {"version", 5}}).eq("id", id).execute()).ok());
  online_.set_online(false);
  // Renamed offline, this block has a queued write and stays unsynced, unlike the other.
  run(io_, blocks_->update_time_block(mine, {{"title", "Renommé ici"}}));
  online_.set_online(true);

  // The pull takes the backend's name only for the synced block; the unsynced one and its single
  // entry are left alone.
  run(io_, blocks_->sync_time_blocks());
  EXPECT_EQ(local(mine)["title"], "Renommé ici");
  EXPECT_EQ(local(mine)["synced"], false);
  EXPECT_EQ(local(theirs)["title"], "Renommé ailleurs");
  EXPECT_EQ(local(theirs)["synced"], true);
  EXPECT_EQ(entries("timeblock").size(), 1u);
}

TEST_F(TimeBlocksTest, ABlockDeletedOnAnotherDeviceLeavesTheListAtThePull) {
  const std::string gone = add("Supprimé ailleurs", "2026-03-18T09:00:00.000Z", "2026-03-18T10:00:00.000Z")["id"];
  const std::string edited = add("Modifié ici", "2026-03-18T11:00:00.000Z", "2026-03-18T12:00:00.000Z")["id"];
  const std::string older = add("Plus récent ici", "2026-03-18T13:00:00.000Z", "2026-03-18T14:00:00.000Z")["id"];
  settle_blocks();
  // Another device soft-deletes the first two (version 2, as its delete writes it); a late copy
  // of an earlier edit of the third reaches the backend, which keeps the newer edit.
  for (const auto& id : {gone, edited})
    ASSERT_TRUE(run(io_, client_->from("timeblocks").update({{"deleted_at", "2026-03-16T08:00:00.000Z"}, {"version", 2}}).eq("id", id).execute()).ok());
  // This online edit is accepted; the late copy written next has version 1 and an older time, and
  // the backend keeps the newer title, as checked right after.
  run(io_, blocks_->update_time_block(older, {{"title", "Plus récent ici (v2)"}}));
  settle_blocks();
  ASSERT_TRUE(run(io_, client_->from("timeblocks").update({{"title", "Ancien"}, {"version", 1}, {"updated_at", "2020-01-01T00:00:00.000Z"}}).eq("id", older).execute()).ok());
  EXPECT_EQ(backend_row("timeblocks", older)["title"], "Plus récent ici (v2)");
  // This device edits the second offline: its queued write keeps it.
  online_.set_online(false);
  // Offline, this edit is queued, and that queued write keeps the block listed despite the
  // backend's delete.
  run(io_, blocks_->update_time_block(edited, {{"title", "Modifié ici (hors ligne)"}}));
  online_.set_online(true);

  run(io_, blocks_->sync_time_blocks());
  std::vector<std::string> titles = listed_titles();
  // Sorted, because this check is about which blocks are listed, not about their order.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Modifié ici (hors ligne)", "Plus récent ici (v2)"}));
  EXPECT_FALSE(local(gone)["deleted_at"].is_null());
  EXPECT_EQ(local(gone)["synced"], true);
  EXPECT_EQ(local(edited)["synced"], false);
  EXPECT_EQ(local(older)["title"], "Plus récent ici (v2)");
  const Json last = last_event("store:timeblocks");
  // The pull ends with a reset event, and its list holds no trace of the block deleted elsewhere.
  ASSERT_EQ(last["op"], "reset");
  for (const auto& b : last["state"]["list"]) EXPECT_NE(b["id"], gone);
}

TEST_F(TimeBlocksTest, ConflictsAndRefusedFields) {
  // Offline, so that the queue only changes by what this test writes.
  online_.set_online(false);
  // "Existant" spans 10:30 to 12:00 and "Après" 12:00 to 13:00.
  const std::string other = add("Existant", "2026-03-19T10:30:00.000Z", "2026-03-19T12:00:00.000Z")["id"];
  add("Après", "2026-03-19T12:00:00.000Z", "2026-03-19T13:00:00.000Z");
  // The optional id is a block to leave out of the check, as when a block is compared with the
  // others while being edited.
  auto conflicts = [&](const char* s, const char* e, std::optional<std::string> leave_out = {}) {
    std::vector<std::string> out;
    for (const auto& b : blocks_->detect_conflicts(*parse_iso8601(s), *parse_iso8601(e), leave_out)) out.push_back(b["title"]);
    return out;
  };
  // 10:00 to 11:00 overlaps "Existant" only.
  EXPECT_EQ(conflicts("2026-03-19T10:00:00Z", "2026-03-19T11:00:00Z"), std::vector<std::string>{"Existant"});
  // 10:00 to 13:30 covers parts of both blocks.
  EXPECT_EQ(conflicts("2026-03-19T10:00:00Z", "2026-03-19T13:30:00Z").size(), 2u);
  // Ending exactly at 10:30, where "Existant" starts, is not a conflict.
  EXPECT_TRUE(conflicts("2026-03-19T09:00:00Z", "2026-03-19T10:30:00Z").empty());
  // Leaving out "Existant" leaves nothing in conflict.
  EXPECT_TRUE(conflicts("2026-03-19T10:00:00Z", "2026-03-19T11:00:00Z", other).empty());

  // Counted after the two adds, so every refused add must leave the queue size unchanged.
  const std::size_t before = entries("timeblock").size();
  struct Refused {
    Json fields;
    const char* message;
  } cases[] = {
      {{{"title", " "}, {"start_time", "2026-03-20T09:00:00Z"}, {"end_time", "2026-03-20T10:00:00Z"}},
       "Time block title is required"},
      {{{"title", std::string(201, 'x')}, {"start_time", "2026-03-20T09:00:00Z"}, {"end_time", "2026-03-20T10:00:00Z"}},
       "Time block title is too long (at most 200 characters)"},
      {{{"title", "x"}, {"start_time", "2026-03-20T10:00:00Z"}, {"end_time", "2026-03-20T09:00:00Z"}},
       "Time block end_time must be after start_time"},
      {{{"title", "x"}, {"start_time", "demain"}, {"end_time", "2026-03-20T09:00:00Z"}},
       "Time block start_time must be a date"},
      {{{"title", "x"}, {"start_time", "2026-03-20T09:00:00Z"}, {"end_time", "2026-03-20T10:00:00Z"}, {"user_id", "y"}},
       "Unknown time block field: user_id"},
  };
  // Each case must throw an `Error` with exactly its message; a call that returns normally is
  // reported as a failure.
  for (const auto& c : cases) {
    try {
      run(io_, blocks_->add_time_block(c.fields));
      ADD_FAILURE() << "accepted: " << c.fields.dump();
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A title of 200 accented letters is 400 octets but 200 characters: accepted.
  std::string accented;
  // 200 copies of "é" are 400 bytes in UTF-8, so this accepted add shows the limit is counted in
  // characters.
  for (int i = 0; i < 200; ++i) accented += "é";
  add(accented, "2026-03-20T09:00:00.000Z", "2026-03-20T10:00:00.000Z");
  try {
    // Updating an id that no block has is refused with "TimeBlock not found".
    run(io_, blocks_->update_time_block(store::new_uuid_v4(), {{"title", "x"}}));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "TimeBlock not found");
  }
  // Only the accented add was queued, so the queue grew by exactly one.
  EXPECT_EQ(entries("timeblock").size(), before + 1);
}

}  // namespace
}  // namespace brindle::stores_testing
