// The offline write path and the replay of the sync queue, against a throwaway brindle-backend.
// The little task writer below follows the common path the tasks store will take.
#include <sys/stat.h>

#include "signed_in_fixture.h"
#include "store/moment.h"

namespace brindle::sync_testing {
namespace {

using store::prepare_for_supabase;
using store::QueueEntry;

class SyncQueueTest : public SignedInTest {
 protected:
  void SetUp() override {
    SignedInTest::SetUp();
    // Only toast events are kept. All other events from the queue are ignored.
    queue_ = std::make_unique<store::SyncQueue>(*db_, [this](const std::string& e, const Json& p) {
      if (e == "toast") toasts_.push_back(p);
    });
  }

  // Common write path: offline -> local record + queue entry in one transaction; online -> send,
  // and on success mark synced and retire what the accepted write made stale; on failure queue.
  asio::awaitable<void> write_task(Json record, std::string operation) {
    // The record is marked unsynced before either branch, so both the queued copy and the stored
    // local copy start unsynced.
    record["synced"] = false;
    if (!online_.is_online()) {
      // Offline, the local record and the queue entry are written by one call and no request is
      // made. The offline test checks this through faulty_.seen().
      queue_->write_and_enqueue(db_->tasks, record, "task", operation, record);
      co_return;
    }
    // The local copy is stored before the request, so it exists even when the send fails.
    db_->tasks.put(record);
    auto r = co_await client_->from("tasks").upsert(prepare_for_supabase(record)).execute();
    if (r.ok()) {
      record["synced"] = true;
      db_->tasks.put(record);
      // After the record is marked synced, supersede retires queued entries for this id that the
      // accepted write made stale. For example, a queued v2 is retired once v3 is accepted.
      queue_->supersede("task", record["id"], record, operation);
    } else {
      // On a failed send, the record is written again together with a new queue entry, the same as
      // the offline path.
      queue_->write_and_enqueue(db_->tasks, record, "task", operation, record);
    }
  }

  // The tasks replay's sender: upsert the shaped data, then mark the local record synced.
  store::SyncQueue::Sender sender() {
    // Returns true only when the upsert succeeds, and only then marks the local record synced.
    // Replay uses this result to count the entry as sent or failed.
    return [this](const QueueEntry& e) -> asio::awaitable<bool> {
      auto r = co_await client_->from("tasks").upsert(prepare_for_supabase(e.data)).execute();
      if (r.ok()) db_->tasks.update(e.entity_id, {{"synced", true}});
      co_return r.ok();
    };
  }

  store::ReplayReport replay() {
    // Replays the task entries for the signed-in user only.
    return run(io_, queue_->replay("task", sender(), {.user_id = user_id_}));
  }

  Json backend_task(const Json& id) {
    // Reads title and version through tasks_decrypted. The result is null when no row has this id.
    auto r = run(io_, client_->from("tasks_decrypted").select("title,version").eq("id", id).execute());
    EXPECT_TRUE(r.ok());
    return r.data.empty() ? Json(nullptr) : r.data[0];
  }

  store::OnlineState online_;
  std::unique_ptr<store::SyncQueue> queue_;
  std::vector<Json> toasts_;
};

TEST_F(SyncQueueTest, OfflineWriteIsQueuedWithItsRecordAndReplayedLater) {
  online_.set_online(false);
  Json t = task("Acheter du pain");
  // The write runs while offline, so it goes to the queue instead of the backend.
  run(io_, write_task(t, "create"));

  auto local = db_->tasks.get(t["id"]);
  ASSERT_TRUE(local);
  EXPECT_EQ((*local)["synced"], false);
  auto entries = queue_->entries("task");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].operation, "create");
  EXPECT_EQ(entries[0].entity_id, t["id"]);
  EXPECT_EQ(entries[0].retry_count, 0);
  EXPECT_EQ(entries[0].data["title"], "Acheter du pain");
  EXPECT_TRUE(parse_iso8601(entries[0].timestamp).has_value());
  EXPECT_TRUE(faulty_.seen().size() == 1) << "nothing but the sign-in may reach the backend offline";
  EXPECT_TRUE(backend_task(t["id"]).is_null());

  online_.set_online(true);
  // With the connection back, the single queued create is sent and its entry is removed.
  auto report = replay();
  EXPECT_EQ(report.sent, 1);
  EXPECT_TRUE(queue_->entries("task").empty());
  EXPECT_EQ(backend_task(t["id"]), (Json{{"title", "Acheter du pain"}, {"version", 1}}));
  EXPECT_EQ((*db_->tasks.get(t["id"]))["synced"], true);
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(SyncQueueTest, RecordAndEntryCommitTogetherOrNotAtAll) {
  Json bad = task("x");
  bad.erase("id");  // a record without its key: the record write fails
  EXPECT_ANY_THROW(queue_->write_and_enqueue(db_->tasks, bad, "task", "create", bad));
  EXPECT_TRUE(queue_->entries("task").empty());

  // The entry fails after the record was written: the record goes too.
  Json t = task("y");
  // The thrown exception rolls back both writes inside the transaction and then reaches
  // EXPECT_ANY_THROW.
  EXPECT_ANY_THROW(db_->transaction([&] {
    db_->tasks.put(t);
    queue_->enqueue("task", t["id"], "create", t);
    throw std::runtime_error("crash between the two writes");
  }));
  EXPECT_FALSE(db_->tasks.get(t["id"]));
  EXPECT_TRUE(queue_->entries("task").empty());
}

TEST_F(SyncQueueTest, FourthFailedReplayDropsTheEntryWithOneToast) {
  online_.set_online(false);
  Json t = task("Rapport trimestriel");
  run(io_, write_task(t, "create"));
  // Only REST calls are refused. With answer_status at 0, each refusal looks like a network
  // failure, while other paths still pass through.
  faulty_.fail = [](const store::HttpRequest& r) { return r.url.find("/rest/v1/") != std::string::npos; };

  // Each of the first three failed replays raises retry_count by one (1, 2, 3) and emits no toast.
  // The fourth replay drops the entry.
  for (int expected : {1, 2, 3}) {
    auto report = replay();
    EXPECT_EQ(report.failed, 1);
    auto entries = queue_->entries("task");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].retry_count, expected);
    EXPECT_TRUE(toasts_.empty());
  }
  auto report = replay();
  EXPECT_EQ(report.dropped, 1);
  EXPECT_TRUE(queue_->entries("task").empty());
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0], (Json{{"type", "error"},
                              {"message", "Synchronisation échouée — Les modifications de \"Rapport trimestriel\" "
                                          "n'ont pas pu être sauvegardées."}}));
  EXPECT_EQ((*db_->tasks.get(t["id"]))["synced"], false) << "the local record stays unsynced";

  // After the drop the queue holds nothing, so a further replay emits no second toast.
  replay();
  EXPECT_EQ(toasts_.size(), 1u);
}

TEST_F(SyncQueueTest, DropToastNamesTheIdWhenThereIsNoTitle) {
  QueueEntry e;
  e.entity_id = "b1";
  e.data = {{"name", "Board"}};
  // With no "title" field, the message uses entity_id; the "name" field is not used.
  EXPECT_EQ(store::SyncQueue::drop_message(e),
            "Synchronisation échouée — Les modifications de \"b1\" n'ont pas pu être sauvegardées.");
}

TEST_F(SyncQueueTest, UnlimitedReplayKeepsEntriesUntouched) {
  // With limit_attempts off, six failed replays leave retry_count at 0, and nothing is dropped or
  // toasted.
  queue_->enqueue("board", "b1", "update", {{"id", "b1"}, {"name", "B"}});
  auto failing = [](const QueueEntry&) -> asio::awaitable<bool> { co_return false; };
  for (int i = 0; i < 6; ++i)
    run(io_, queue_->replay("board", failing, {.user_id = user_id_, .limit_attempts = false}));
  auto entries = queue_->entries("board");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].retry_count, 0);
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(SyncQueueTest, ReplayWithoutUserStopsAndSenderThrowCountsAsFailure) {
  queue_->enqueue("task", "t1", "update", {{"id", "t1"}, {"title", "T"}});
  auto throwing = [](const QueueEntry&) -> asio::awaitable<bool> {
    throw std::runtime_error("boom");
    co_return true;
  };
  // Without a user_id, replay stops before calling the sender and retry_count stays 0. With a
  // user, the sender's exception counts as a failure and raises the count to 1.
  auto none = run(io_, queue_->replay("task", throwing, {}));
  EXPECT_TRUE(none.stopped);
  EXPECT_EQ(queue_->entries("task")[0].retry_count, 0);
  auto report = run(io_, queue_->replay("task", throwing, {.user_id = user_id_}));
  EXPECT_EQ(report.failed, 1);
  EXPECT_EQ(queue_->entries("task")[0].retry_count, 1);
}

TEST_F(SyncQueueTest, OlderQueuedUpdateNeverOverwritesANewerAcceptedOne) {
  Json v1 = task("v1");
  // Written in the default online state, so it goes straight to the backend.
  run(io_, write_task(v1, "create"));
  ASSERT_EQ(backend_task(v1["id"])["version"], 1);

  // v2 written offline and queued; v3 written online and accepted.
  online_.set_online(false);
  Json v2 = v1;
  v2["title"] = "v2";
  v2["version"] = 2;
  v2["updated_at"] = "2026-03-15T10:00:00.000Z";
  run(io_, write_task(v2, "update"));
  ASSERT_EQ(queue_->entries("task").size(), 1u);
  online_.set_online(true);
  Json v3 = v2;
  v3["title"] = "v3";
  v3["version"] = 3;
  v3["updated_at"] = "2026-03-15T11:00:00.000Z";
  // v3 is accepted online, and its supersede retires the queued v2.
  run(io_, write_task(v3, "update"));

  // The accepted v3 retired the queued v2: the replay has nothing to send.
  EXPECT_TRUE(queue_->entries("task").empty());
  auto report = replay();
  EXPECT_EQ(report.sent, 0);
  EXPECT_EQ(backend_task(v1["id"]), (Json{{"title", "v3"}, {"version", 3}}));
}

TEST_F(SyncQueueTest, SupersedeKeepsWhatMayBeNewer) {
  struct Case {
    const char* name;
    Json queued;
    const char* operation;
    Json accepted;
    const char* accepted_operation;
    bool kept;
  };
  // Each case queues one entry, then supersedes it with an accepted write. The version is compared
  // when both sides have one; otherwise updated_at is compared, and the accepted timestamp there
  // uses an offset instead of Z. With nothing to compare, the entry is kept. A queued delete
  // outlives an accepted update, while an accepted delete removes the entry whatever its version.
  const Case cases[] = {
      {"older version", {{"version", 2}}, "update", {{"version", 3}}, "update", false},
      {"same version", {{"version", 3}}, "update", {{"version", 3}}, "update", false},
      {"newer version (written while the accepted one was in flight)", {{"version", 4}}, "update", {{"version", 3}}, "update", true},
      {"no version, earlier updated_at", {{"updated_at", "2026-03-15T09:00:00.000Z"}}, "create",
       {{"updated_at", "2026-03-15T10:00:00+00:00"}}, "update", false},
      {"no version, later updated_at", {{"updated_at", "2026-03-15T11:00:00.000Z"}}, "update",
       {{"updated_at", "2026-03-15T10:00:00.000Z"}}, "update", true},
      {"nothing to compare", {{"title", "x"}}, "update", {{"title", "y"}}, "update", true},
      {"queued delete survives an accepted update", {{"version", 1}}, "delete", {{"version", 5}}, "update", true},
      {"accepted delete retires everything", {{"version", 9}}, "update", {{"version", 1}}, "delete", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The queue is cleared for each case, so every count reflects that case alone.
    db_->syncQueue.clear();
    queue_->enqueue("task", "r1", c.operation, c.queued);
    queue_->enqueue("note", "r1", c.operation, c.queued);  // another type with the same id: never touched
    queue_->supersede("task", "r1", c.accepted, c.accepted_operation);
    EXPECT_EQ(queue_->entries("task").size(), c.kept ? 1u : 0u);
    EXPECT_EQ(queue_->entries("note").size(), 1u);
  }
}

// "mine" matches the stale rule and is removed without being sent. "theirs" belongs to another
// user, so it is skipped but kept, and it is not counted as stale.
TEST_F(SyncQueueTest, ReplaySkipsWhatAStoreRuleCallsStaleAndOtherUsersEntries) {
  Json mine = task("mine");
  queue_->enqueue("task", mine["id"], "create", mine);
  Json theirs = task("theirs");
  theirs["user_id"] = store::new_uuid_v4();
  queue_->enqueue("task", theirs["id"], "create", theirs);
  int sent = 0;
  auto counting = [&sent](const QueueEntry&) -> asio::awaitable<bool> {
    ++sent;
    co_return true;
  };
  auto report = run(io_, queue_->replay("task", counting,
                                        {.user_id = user_id_, .is_stale = [](const QueueEntry& e) { return e.data["title"] == "mine"; }}));
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(report.stale, 1);
  auto left = queue_->entries("task");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].data["title"], "theirs");
}

}  // namespace
}  // namespace brindle::sync_testing
