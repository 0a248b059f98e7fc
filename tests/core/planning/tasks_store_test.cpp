// The tasks store against a throwaway brindle-backend: the write path online and offline, the
// replay with its drop toast, the pull rules, parent completion, bad input and per-user scoping.
#include "planning/stores_fixture.h"
#include "planning/task.h"
#include "store/moment.h"

namespace brindle::stores_testing {
namespace {

// Store tests: `io_` is pumped by `run` until each asynchronous store call finishes, and `online_`
// switches the store between its offline and online write paths.
class TasksStoreTest : public StoresTest {
 protected:
  // Runs `add_task` to completion and returns the new task's id; a refusal comes out of `run` as
  // an `Error`.
  std::string add(Json fields) { return run(io_, tasks_->add_task(std::move(fields))); }
  // Gives a null Json when the task is not stored locally, so checks like `local(id)["synced"]`
  // compare against null instead of failing on a missing record.
  Json local(const std::string& id) { return db_->tasks.get(id).value_or(Json(nullptr)); }
  // Looks only at the store's in-memory list, which leaves out deleted tasks even when the local
  // database still has their rows.
  bool listed(const std::string& id) {
    for (const auto& t : tasks_->tasks())
      if (t["id"] == id) return true;
    return false;
  }
};

TEST_F(TasksStoreTest, OfflineCreateIsListedAtOnceWithOneCreateEntry) {
  online_.set_online(false);
  std::string id = add({{"title", "Acheter du pain"}});
  // The new task is at the front of the store's list before any backend answer exists.
  EXPECT_EQ(tasks_->tasks().front()["id"], id);
  EXPECT_EQ(local(id)["synced"], false);
  EXPECT_EQ(local(id)["version"], 1);
  // An offline create leaves exactly one queue entry: a "create" with no retries yet, carrying the
  // task's fields.
  auto e = entries("task");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].operation, "create");
  EXPECT_EQ(e[0].retry_count, 0);
  EXPECT_EQ(e[0].data["title"], "Acheter du pain");
  // The page hears the one new task, not the list.
  EXPECT_EQ(last_event("store:tasks"), Json({{"op", "upsert"}, {"records", {tasks_->tasks().front()}}}));
  // Nothing is embedded while offline; the online create below produces exactly one embedding.
  EXPECT_TRUE(embeds_.empty());
}

TEST_F(TasksStoreTest, OnlineCreateIsReadBackFromTheViewAndStoredSynced) {
  // The moments come in two different forms: an ISO time with "+00:00", and a space-separated time
  // with half a second and a short "+02" offset.
  std::string id = add({{"title", "Écrire le rapport"}, {"status", "done"}, {"start_time", "2026-03-15T09:00:00+00:00"},
                        {"end_time", "2026-03-15 10:30:00.5+02"}, {"board_position", 3}});
  Json t = local(id);
  EXPECT_EQ(t["synced"], true);
  EXPECT_EQ(t["user_id"], user_id_);
  EXPECT_EQ(t["board_position"], 3);
  // Every moment of the read-back row is a date in our one form, start and end of the slot too.
  EXPECT_EQ(t["start_time"], "2026-03-15T09:00:00.000Z");
  // 10:30:00.5 at +02 is 08:30:00.500 in UTC, written with milliseconds and a Z.
  EXPECT_EQ(t["end_time"], "2026-03-15T08:30:00.500Z");
  // Created as done: completed at creation.
  ASSERT_TRUE(t.contains("completed_at"));
  // A task created as done gets a `completed_at` that parses as a date.
  EXPECT_TRUE(parse_iso8601(t["completed_at"].get<std::string>()));
  EXPECT_EQ(t["recurrence_exceptions"], Json::array());
  // A write the backend accepted leaves no queue entry behind.
  EXPECT_TRUE(entries("task").empty());
  // The read comes from the backend's `tasks_decrypted` view, so it shows the title after the
  // backend has decoded it.
  EXPECT_EQ(backend_row("tasks_decrypted", id)["title"], "Écrire le rapport");
  ASSERT_EQ(embeds_.size(), 1u);
  EXPECT_EQ(audits_.size(), 1u);
}

TEST_F(TasksStoreTest, BadInputIsRefusedAndNothingIsWritten) {
  // A parent and a child exist first so that the cycle case has something to point at.
  std::string parent = add({{"title", "Parent"}});
  std::string child = add({{"title", "Enfant"}, {"parent_task_id", parent}});
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  // The non-UUID cases must be refused by their shape before any lookup; the "parent under its
  // child" case would make the parent a sub-task of its own sub-task.
  const std::vector<Case> cases = {
      {"blank title", [&] { add({{"title", "   "}}); }, "Task title is required"},
      {"missing title", [&] { add({{"status", "todo"}}); }, "Task title is required"},
      {"unknown status", [&] { add({{"title", "x"}, {"status", "later"}}); }, "Task.status must be one of todo, in-progress, done"},
      {"unknown priority", [&] { add({{"title", "x"}, {"priority", "urgent"}}); }, "Task.priority must be one of low, medium, high"},
      {"unknown parent", [&] { add({{"title", "x"}, {"parent_task_id", store::new_uuid_v4()}}); }, "Parent task not found"},
      {"non-UUID parent", [&] { add({{"title", "x"}, {"parent_task_id", "../etc"}}); }, "parent_task_id must be a UUID"},
      {"non-UUID id", [&] { run(io_, tasks_->update_task("1 OR 1=1", {{"title", "y"}})); }, "id must be a UUID"},
      {"blank new title", [&] { run(io_, tasks_->update_task(parent, {{"title", ""}})); }, "Task title is required"},
      {"status of update", [&] { run(io_, tasks_->update_task(parent, {{"status", "DONE"}})); },
       "Task.status must be one of todo, in-progress, done"},
      {"parent under its child", [&] { run(io_, tasks_->update_task(parent, {{"parent_task_id", child}})); },
       "A task cannot be placed under one of its own sub-tasks"},
      {"unknown task", [&] { run(io_, tasks_->update_task(store::new_uuid_v4(), {{"title", "y"}})); }, "Task not found"},
  };
  // Counts and the parent's record are taken after setup, so every comparison below is against the
  // state just before the bad calls.
  const auto before_tasks = db_->tasks.count();
  const auto before_queue = db_->syncQueue.count();
  const Json parent_before = local(parent);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      // Reached only when the call returned normally, which counts as a failure; a thrown `Error`
      // must carry exactly the expected message.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // Lets background work finish, so a late write started by a refused call would show in the
  // counts below.
  settle();
  EXPECT_EQ(db_->tasks.count(), before_tasks);
  EXPECT_EQ(db_->syncQueue.count(), before_queue);
  EXPECT_EQ(local(parent), parent_before);
}

TEST_F(TasksStoreTest, FourRefusedReplaysThenTheDropToastButAnUnreachableBackendNeverDrops) {
  online_.set_online(false);
  std::string id = add({{"title", "Appeler Paul"}});
  online_.set_online(true);
  // No answer at all, as often as it happens: the entry waits, untouched.
  backend_down();
  for (int attempt = 1; attempt <= 6; ++attempt) run(io_, tasks_->sync_tasks());
  ASSERT_EQ(entries("task").size(), 1u);
  EXPECT_EQ(entries("task")[0].retry_count, 0);
  EXPECT_TRUE(toasts_.empty());
  // Refused by the backend: counted, and dropped at the fourth refusal.
  faulty_.answer_status = 400;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    run(io_, tasks_->sync_tasks());
    auto e = entries("task");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].retry_count, attempt);
  }
  EXPECT_TRUE(toasts_.empty());
  // The fourth refusal drops the entry and shows one toast naming the task's title.
  run(io_, tasks_->sync_tasks());
  EXPECT_TRUE(entries("task").empty());
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0]["message"],
            "Synchronisation échouée — Les modifications de \"Appeler Paul\" n'ont pas pu être sauvegardées.");
  // After the drop the local copy stays unsynced; it is neither removed nor marked as sent.
  EXPECT_EQ(local(id)["synced"], false);
}

TEST_F(TasksStoreTest, ReplaySendsQueuedCreatesAndStoresTheReadBack) {
  online_.set_online(false);
  std::string id = add({{"title", "Hors ligne"}});
  online_.set_online(true);
  // The report counts one sent entry, and the stored copy is now the synced read-back.
  auto report = run(io_, tasks_->sync_tasks());
  EXPECT_EQ(report.sent, 1);
  EXPECT_EQ(local(id)["synced"], true);
  EXPECT_EQ(backend_row("tasks_decrypted", id)["title"], "Hors ligne");
}

TEST_F(TasksStoreTest, PullNeverOverwritesAnUnsyncedLocalTask) {
  std::string id = add({{"title", "Version du serveur"}});
  // The backend copy moves on (another device), while this device edits offline.
  run(io_, client_->from("tasks").update({{"title", "Serveur v2"}, {"version", 5}}).eq("id", id).execute());
  online_.set_online(false);
  // Made offline, this edit is queued and leaves the local task unsynced.
  run(io_, tasks_->update_task(id, {{"title", "Édition locale"}}));
  online_.set_online(true);
  // The pull keeps the unsynced local edit instead of the backend's newer-versioned copy, and
  // `loading()` is false once it ends.
  run(io_, tasks_->fetch_tasks());
  EXPECT_EQ(local(id)["title"], "Édition locale");
  EXPECT_EQ(local(id)["synced"], false);
  EXPECT_FALSE(tasks_->loading());
}

// The edit times decide which write stays, never the versions (each device numbers its own): a
// queued edit made before the backend's copy was written is not sent over it, and the pull brings
// that later copy here; a queued edit made after it is sent.
TEST_F(TasksStoreTest, AQueuedEditIsSentOnlyWhenNoLaterEditReachedTheBackend) {
  const std::string overtaken = add({{"title", "Avant"}});
  const std::string latest = add({{"title", "Avant aussi"}});
  online_.set_online(false);
  // This edit is queued while offline, before the backend copy is rewritten below with a far later
  // time.
  run(io_, tasks_->update_task(overtaken, {{"title", "Édition plus ancienne"}}));
  online_.set_online(true);
  // Another device writes later (its clock ahead), with a lower version than this device's.
  run(io_, client_->from("tasks").update({{"title", "Édition plus récente"}, {"version", 1}, {"updated_at", "2099-01-01T00:00:00.000Z"}})
               .eq("id", overtaken).execute());
  // This backend copy is older (2020) but has a higher version, 9, than the local one.
  run(io_, client_->from("tasks").update({{"title", "Écrite avant"}, {"version", 9}, {"updated_at", "2020-01-01T00:00:00.000Z"}})
               .eq("id", latest).execute());
  online_.set_online(false);
  // This queued edit comes after that 2020 backend write, so the replay sends it.
  run(io_, tasks_->update_task(latest, {{"title", "Édition locale, la dernière"}}));
  online_.set_online(true);

  // One entry is judged stale and one is sent; both leave the queue, since a stale entry is
  // dropped rather than kept for retry.
  auto report = run(io_, tasks_->sync_tasks());
  EXPECT_EQ(report.stale, 1);
  EXPECT_EQ(report.sent, 1);
  EXPECT_TRUE(entries("task").empty());
  EXPECT_EQ(backend_row("tasks_decrypted", overtaken)["title"], "Édition plus récente");
  EXPECT_EQ(backend_row("tasks_decrypted", latest)["title"], "Édition locale, la dernière");
  // The pull then brings the backend's later copy here and marks it synced.
  run(io_, tasks_->pull_all());
  EXPECT_EQ(local(overtaken)["title"], "Édition plus récente");
  EXPECT_EQ(local(overtaken)["synced"], true);
  EXPECT_EQ(local(latest)["title"], "Édition locale, la dernière");
}

TEST_F(TasksStoreTest, ReadBackNeverReplacesALocalCopyThatMovedOn) {
  std::string id = add({{"title", "v1"}});
  // Two quick edits: the first one's read-back lands after the second local write.
  run(io_, tasks_->update_task(id, {{"title", "v2"}}));
  // Two online edits in a row: the first one's read-back can arrive after the second local write,
  // and it must not replace it.
  run(io_, tasks_->update_task(id, {{"title", "v3"}}));
  settle();
  EXPECT_EQ(local(id)["title"], "v3");
  // Version 3 is the creation's 1 plus one for each edit.
  EXPECT_EQ(local(id)["version"], 3);
}

TEST_F(TasksStoreTest, ADeleteRightAfterAnEditStaysDeletedHereAndAtTheBackend) {
  // The edit's write is still travelling when the delete is made: neither its read-back nor its
  // late arrival at the backend may bring the task back.
  std::vector<std::string> ids;
  // Five tasks give the edit-then-delete race several chances to show.
  for (int i = 0; i < 5; ++i) ids.push_back(add({{"title", "Éphémère " + std::to_string(i)}}));
  for (const auto& id : ids) {
    run(io_, tasks_->update_task(id, {{"title", "modifiée"}}));
    run(io_, tasks_->delete_task(id));
  }
  settle();
  for (const auto& id : ids) {
    EXPECT_FALSE(listed(id)) << id;
    EXPECT_FALSE(local(id)["deleted_at"].is_null()) << id;
    // The backend row is read directly through the client, so a late-arriving edit that cleared
    // `deleted_at` would show here.
    auto row = run(io_, client_->from("tasks").select("id,deleted_at").eq("id", id).execute());
    ASSERT_TRUE(row.ok() && row.data.size() == 1) << id;
    EXPECT_FALSE(row.data[0]["deleted_at"].is_null()) << id;
  }
}

TEST_F(TasksStoreTest, StaleQueuedUpdateIsNotReplayedOverANewerAcceptedWrite) {
  std::string id = add({{"title", "v1"}});
  // The backend stops answering while the store is still online, so this update ends up queued.
  backend_down();
  run(io_, tasks_->update_task(id, {{"title", "v2 (en file)"}}));
  settle();
  ASSERT_EQ(entries("task").size(), 1u);
  backend_up();
  // With the backend back, this later edit is accepted directly.
  run(io_, tasks_->update_task(id, {{"title", "v3 accepté"}}));
  settle();
  // The replay drops the older queued update instead of sending it over the accepted "v3" write.
  run(io_, tasks_->sync_tasks());
  EXPECT_TRUE(entries("task").empty());
  EXPECT_EQ(backend_row("tasks_decrypted", id)["title"], "v3 accepté");
  EXPECT_EQ(local(id)["title"], "v3 accepté");
}

TEST_F(TasksStoreTest, ParentsAreCompletedWithTheirLastSubTaskUpTheChain) {
  online_.set_online(false);
  std::string grand = add({{"title", "Projet"}});
  std::string parent = add({{"title", "Étape"}, {"parent_task_id", grand}});
  std::string a = add({{"title", "a"}, {"parent_task_id", parent}});
  std::string b = add({{"title", "b"}, {"parent_task_id", parent}});
  run(io_, tasks_->update_task(a, {{"status", "done"}}));
  settle();
  EXPECT_EQ(local(parent)["status"], "todo");
  // Completing the last sub-task completes the parent, which in turn completes the grandparent.
  run(io_, tasks_->update_task(b, {{"status", "done"}}));
  settle();
  EXPECT_EQ(local(parent)["status"], "done");
  EXPECT_TRUE(local(parent).contains("completed_at"));
  EXPECT_EQ(local(grand)["status"], "done");
  // Each ancestor gets exactly one queued update, so the completion is not written twice.
  int parent_updates = 0, grand_updates = 0;
  for (const auto& e : entries("task")) {
    if (e.operation != "update") continue;
    parent_updates += e.entity_id == parent;
    grand_updates += e.entity_id == grand;
  }
  EXPECT_EQ(parent_updates, 1);
  EXPECT_EQ(grand_updates, 1);
}

TEST_F(TasksStoreTest, ADeletedOnlySubTaskCompletesNothing) {
  online_.set_online(false);
  std::string parent = add({{"title", "Parent"}});
  std::string child = add({{"title", "Enfant"}, {"parent_task_id", parent}});
  run(io_, tasks_->delete_task(child));
  run(io_, tasks_->check_and_complete_parent_task(parent));
  EXPECT_EQ(local(parent)["status"], "todo");
  EXPECT_FALSE(listed(child));
}

TEST_F(TasksStoreTest, CompletedAtIsSetOnceAndKept) {
  std::string id = add({{"title", "x"}});
  run(io_, tasks_->update_task(id, {{"status", "done"}}));
  // The first completion time is kept to be compared after the task is reopened and completed
  // again.
  Json first = local(id)["completed_at"];
  ASSERT_TRUE(first.is_string());
  run(io_, tasks_->update_task(id, {{"status", "todo"}}));
  run(io_, tasks_->update_task(id, {{"status", "done"}}));
  settle();
  // Completing the task again leaves the first `completed_at` unchanged.
  EXPECT_EQ(local(id)["completed_at"], first);
}

TEST_F(TasksStoreTest, ASecondUserOnTheDeviceSeesNoneOfTheFirstUsersTasks) {
  std::string mine = add({{"title", "À moi"}});
  online_.set_online(false);
  // A queued create of the first user, left in the queue when the second user signs in.
  std::string queued = add({{"title", "En file"}});
  online_.set_online(true);
  std::string other = sign_in_other_user();
  ASSERT_NE(other, user_id_);
  // After the second user's fetch, the store's list holds none of the first user's tasks.
  run(io_, tasks_->fetch_tasks());
  EXPECT_TRUE(tasks_->tasks().empty());
  // Both an update and a delete of the first user's tasks are refused for the second user.
  for (const auto& id : {mine, queued}) {
    EXPECT_THROW(run(io_, tasks_->update_task(id, {{"title", "pris"}})), Error);
    EXPECT_THROW(run(io_, tasks_->delete_task(id)), Error);
  }
  // The first user's queued create is left alone by the second user's replay.
  auto report = run(io_, tasks_->sync_tasks());
  // The second user's replay sends nothing, and the first user's queued create stays in the queue.
  EXPECT_EQ(report.sent, 0);
  EXPECT_EQ(entries("task").size(), 1u);
  EXPECT_EQ(local(mine)["user_id"], user_id_);
  EXPECT_EQ(local(mine)["title"], "À moi");
}

TEST_F(TasksStoreTest, SoftDeleteLeavesTheListAndStaysGoneAfterAPull) {
  std::string id = add({{"title", "À supprimer"}});
  run(io_, tasks_->delete_task(id));
  EXPECT_FALSE(listed(id));
  // Online, the delete reaches the backend at once, so the local copy is synced.
  EXPECT_EQ(local(id)["synced"], true);
  run(io_, tasks_->fetch_tasks());
  EXPECT_FALSE(listed(id));
  // The backend row remains with `deleted_at` set, so the delete is soft there too.
  EXPECT_FALSE(backend_row("tasks_decrypted", id)["deleted_at"].is_null());
}

TEST(TaskRecord, RoundTripKeepsEveryFieldAndReadsBackendMoments) {
  // A null `board_id` and an unknown field with nested content are both part of the record, so the
  // round trip must keep them.
  const Json record = {{"id", "0b7e4f2a-3c1d-4e8f-9a6b-2d5c7e1f0a93"}, {"title", "t"}, {"status", "todo"},
                       {"due_date", "2026-03-15T00:00:00.000Z"}, {"board_id", nullptr}, {"ai_prompts", {"a", "b"}},
                       {"unknown_field", {{"nested", 1}}}, {"version", 2}, {"synced", false}};
  EXPECT_EQ(planning::Task::from_json(record).to_json(), record);
  // The backend's space-separated "+02" time becomes 08:00 UTC in the one ISO form, the null
  // `deleted_at` key is dropped, and the row is marked synced.
  Json row = planning::transform_supabase_task({{"id", "x"}, {"start_time", "2026-03-15 10:00:00+02"}, {"deleted_at", nullptr}});
  EXPECT_EQ(row["start_time"], "2026-03-15T08:00:00.000Z");
  EXPECT_FALSE(row.contains("deleted_at"));
  EXPECT_EQ(row["synced"], true);
}

}  // namespace
}  // namespace brindle::stores_testing
