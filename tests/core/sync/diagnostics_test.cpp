// The debug page's commands over a device database holding two users: listing and emptying the
// queue, and wiping the main tables, touch only the signed-in user's part; queued writes survive a
// wipe unless discarded. The database administration commands: refused for a normal user, answered
// for an administrator.
#include <gtest/gtest.h>

#include "bridge/command_registry.h"
#include "insight/database_admin.h"
#include "signed_in_fixture.h"
#include "store/diagnostics_commands.h"

namespace brindle::sync_testing {
namespace {

using store::testing::TempDir;

// Builds a local database, its sync queue and the diagnostics commands for each test; the
// signed-in user is read through a lambda, so changing user_ inside a test changes who the
// commands act for.
class DiagnosticsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = store::BrindleDB::open(dir_ / "brindle.db");
    queue_ = std::make_unique<store::SyncQueue>(*db_);
    diagnostics_ = std::make_unique<store::Diagnostics>(*db_, [this] { return user_; });
    // The registry gets a getter instead of the object, and each command reaches the Diagnostics
    // through it when called.
    store::register_diagnostics_commands(registry_, [this]() -> store::Diagnostics& { return *diagnostics_; });
  }

  // Looks the command up by name, runs its handler on io_ to completion and returns its JSON; an
  // Error raised by the handler reaches the caller, which the EXPECT_THROW checks rely on.
  Json call(const std::string& name, Json args = Json::object()) {
    const bridge::Handler* h = registry_.find(name);
    EXPECT_NE(h, nullptr) << name;
    bridge::CallContext ctx{name, "main", "", nullptr};
    return run(io_, (*h)(ctx, bridge::Args(name, args)));
  }

  // A record of `table` owned by `user`; `queued` also files a queue entry for it.
  Json put(store::Table& table, const std::string& user, const std::string& type, bool queued) {
    // synced is the opposite of queued: a record waiting in the queue is marked unsynced.
    Json r = {{"id", store::new_uuid_v4()}, {"user_id", user}, {"title", type}, {"synced", !queued}};
    // A queued record is written and filed in the queue together, with its type, the operation
    // "update" and the record as payload; an unqueued one is only stored.
    if (queued) queue_->write_and_enqueue(table, r, type, "update", r);
    else table.put(r);
    return r;
  }

  std::size_t owned(store::Table& t, const std::string& user) {
    // Counts the records whose user_id equals user; a record with no user_id counts as owned by
    // the empty string.
    return t.scan([&](const Json& r) { return r.value("user_id", "") == user; }).size();
  }

  TempDir dir_;
  asio::io_context io_;
  std::unique_ptr<store::BrindleDB> db_;
  std::unique_ptr<store::SyncQueue> queue_;
  std::unique_ptr<store::Diagnostics> diagnostics_;
  bridge::CommandRegistry registry_;
  // Two fixed ids in UUID v4 form; user_ is not const so a test can sign out by clearing it.
  std::string user_ = "11111111-1111-4111-8111-111111111111";
  const std::string other_ = "22222222-2222-4222-8222-222222222222";
};

TEST_F(DiagnosticsCommands, QueueIsListedByTypeAndEmptiedForTheSignedInUserOnly) {
  put(db_->tasks, user_, "task", true);
  put(db_->tasks, user_, "task", true);
  const Json note = put(db_->notes, user_, "note", true);
  put(db_->tasks, other_, "task", true);
  // Sets a retry count on the third entry in the order all() returns, which is the note's entry,
  // as the listing below confirms.
  db_->syncQueue.update(db_->syncQueue.all()[2]["id"], {{"retry_count", 3}});

  Json listed = call("plugin:diagnostics|checkQueue");
  // The count is 3, not 4: other_'s queued task is left out.
  EXPECT_EQ(listed["count"], 3);
  // byType groups this user's entries by the type given to put: two tasks and one note.
  EXPECT_EQ(listed["byType"], Json({{"task", 2}, {"note", 1}}));
  ASSERT_EQ(listed["entries"].size(), 3u);
  EXPECT_EQ(listed["entries"][2]["entity_id"], note["id"]);
  EXPECT_EQ(listed["entries"][2]["retry_count"], 3);
  EXPECT_EQ(listed["entries"][2]["data"]["title"], "note");

  // clearQueue returns how many entries it removed; run again on an empty queue it removes 0.
  EXPECT_EQ(call("plugin:diagnostics|clearQueue")["count"], 3);
  EXPECT_EQ(call("plugin:diagnostics|checkQueue")["count"], 0);
  EXPECT_EQ(call("plugin:diagnostics|clearQueue")["count"], 0);
  // The other user's write is still waiting, and the records themselves are untouched.
  EXPECT_EQ(db_->syncQueue.count(), 1u);
  EXPECT_EQ(db_->tasks.count(), 3u);

  // With no signed-in user both commands refuse with an Error and leave the queue as it was.
  user_.clear();
  EXPECT_THROW(call("plugin:diagnostics|checkQueue"), Error);
  EXPECT_THROW(call("plugin:diagnostics|clearQueue"), Error);
  EXPECT_EQ(db_->syncQueue.count(), 1u);
}

TEST_F(DiagnosticsCommands, WipeKeepsQueuedWritesUnlessDiscardedAndLeavesOthersAlone) {
  // One unqueued record in each of the three main tables, all owned by user_.
  for (auto* t : {&db_->tasks, &db_->notes, &db_->folders}) put(*t, user_, "plain", false);
  const Json pending = put(db_->tasks, user_, "task", true);
  // A second folder, so the wipe below removes two folders.
  const Json folder = put(db_->folders, user_, "folder", false);
  db_->task_folders.put({{"task_id", pending["id"]}, {"folder_id", folder["id"]}, {"user_id", user_}});
  db_->note_folders.put({{"note_id", "n"}, {"folder_id", folder["id"]}, {"user_id", user_}});
  put(db_->tasks, other_, "task", true);
  put(db_->notes, other_, "note", false);
  // Tags are outside the wiped tables, so this record must survive both wipes even though it is
  // queued.
  const Json tag = put(db_->tags, user_, "tag", true);  // outside the wiped tables

  // entries counts this user's two queue entries, the pending task and the tag; records is 1,
  // which matches only the pending task, the one queued record inside the wiped tables.
  EXPECT_EQ(call("plugin:diagnostics|pendingWrites"), Json({{"entries", 2}, {"records", 1}}));

  Json kept = call("plugin:diagnostics|clearLocalData", {{"discardQueued", false}});
  // Only the plain task goes; the queued task is kept, but its task_folders link is still removed,
  // and no queue entry is touched.
  EXPECT_EQ(kept["removed"], Json({{"tasks", 1}, {"notes", 1}, {"folders", 2}, {"task_folders", 1},
                                   {"note_folders", 1}, {"syncQueue", 0}}));
  EXPECT_EQ(kept["keptRecords"], 1);
  EXPECT_EQ(kept["keptEntries"], 2);
  ASSERT_EQ(owned(db_->tasks, user_), 1u);
  EXPECT_TRUE(db_->tasks.get(pending["id"]).has_value());
  // Three entries remain: this user's two and other_'s one.
  EXPECT_EQ(db_->syncQueue.count(), 3u);

  // With discardQueued the pending task goes too, along with both of this user's queue entries,
  // including the tag's.
  Json lost = call("plugin:diagnostics|clearLocalData", {{"discardQueued", true}});
  EXPECT_EQ(lost["removed"]["tasks"], 1);
  EXPECT_EQ(lost["removed"]["syncQueue"], 2);
  for (auto* t : {&db_->tasks, &db_->notes, &db_->folders, &db_->task_folders, &db_->note_folders})
    EXPECT_EQ(owned(*t, user_), 0u) << t->name();
  // Another user's records and queued write, and tables outside the wipe, are as they were.
  EXPECT_EQ(owned(db_->tasks, other_), 1u);
  EXPECT_EQ(owned(db_->notes, other_), 1u);
  EXPECT_EQ(db_->syncQueue.count(), 1u);
  // The tag record stays even though its queue entry was discarded.
  EXPECT_TRUE(db_->tags.get(tag["id"]).has_value());

  // Called with no arguments, the command throws instead of choosing a default for discardQueued.
  EXPECT_THROW(call("plugin:diagnostics|clearLocalData"), Error);  // discardQueued is required
}

class DatabaseAdminCalls : public SignedInTest {};

TEST_F(DatabaseAdminCalls, RefusedForAUserAnsweredForAnAdministrator) {
  // The admin calls go through the fixture's client, which is signed in as an ordinary user.
  insight::DatabaseAdmin admin(*client_);
  try {
    run(io_, admin.load());
    FAIL() << "a normal user was answered";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "forbidden");
    // The refusal text is the class's own constant, compared by content.
    EXPECT_STREQ(e.what(), insight::DatabaseAdmin::kRefusal);
  }
  EXPECT_THROW(run(io_, admin.refresh_views()), Error);
  EXPECT_THROW(run(io_, admin.cleanup()), Error);

  // Promotes the test's own user by writing the admin flag straight into the database, so the same
  // client is now answered.
  brindle::testing::PgCluster::shared().exec("UPDATE public.profiles SET is_admin = true WHERE id = $1::uuid",
                                             {user_id_});
  Json stats = run(io_, admin.load());
  // Each section of the stats reports null in errors, meaning each one loaded.
  EXPECT_EQ(stats["errors"], Json({{"slowQueries", nullptr}, {"tableSizes", nullptr}, {"missingIndexes", nullptr}}));
  EXPECT_EQ(stats["slowQueriesAvailable"], true);
  bool saw_tasks = false;
  for (const Json& row : stats["tableSizes"]) saw_tasks |= row["table_name"] == "tasks";
  EXPECT_TRUE(saw_tasks);
  run(io_, admin.refresh_views());
  Json cleaned = run(io_, admin.cleanup());
  // Nothing is left to clean up, so total is 0 and rows is still an array, not null.
  EXPECT_EQ(cleaned["total"], 0);
  EXPECT_TRUE(cleaned["rows"].is_array());
}

}  // namespace
}  // namespace brindle::sync_testing
