// The manual synchronisation against a throwaway brindle-backend: offline work reaches the
// backend, work that still cannot be sent survives the pull, and a second press while one runs
// does nothing.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "app/manual_sync.h"
#include "planning/stores_fixture.h"

namespace brindle::stores_testing {
namespace {

class ManualSyncTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    sync_ = std::make_unique<app::ManualSync>(*ctx_, *folders_, *notes_, *tasks_, *tags_);
  }
  Json local_task(const std::string& id) { return db_->tasks.get(id).value_or(Json(nullptr)); }
  std::unique_ptr<app::ManualSync> sync_;
};

TEST_F(ManualSyncTest, OfflineWorkIsSentAndEverythingComesBackSynced) {
  online_.set_online(false);
  const std::string folder = run(io_, folders_->add_folder({{"name", "Travail"}}));
  const std::string task = run(io_, tasks_->add_task({{"title", "Préparer la réunion"}}, folder));
  const std::string note = run(io_, notes_->add_note({{"title", "Compte rendu"}}));
  online_.set_online(true);
  // Written on another device: only the backend has it.
  const std::string remote = run(io_, client_->from("tasks").insert({{"title", "Depuis le téléphone"}, {"user_id", user_id_}}, true).single().execute()).data["id"];

  EXPECT_TRUE(run(io_, sync_->synchronize()));

  EXPECT_EQ(backend_row("tasks_decrypted", task)["title"], "Préparer la réunion");
  EXPECT_EQ(backend_row("notes_decrypted", note)["title"], "Compte rendu");
  EXPECT_EQ(backend_row("folders", folder)["name"], "Travail");
  EXPECT_EQ(local_task(task)["synced"], true);
  EXPECT_EQ(local_task(remote)["title"], "Depuis le téléphone");
  EXPECT_EQ(db_->notes.get(note).value()["synced"], true);
  EXPECT_EQ(db_->folders.get(folder).value()["synced"], true);
  EXPECT_EQ(folders_->linked_folders("task", task), std::vector<std::string>{folder});
  EXPECT_TRUE(queue_->entries("task").empty());
  EXPECT_TRUE(queue_->entries("task_folder").empty());
  // The pages saw it start and end, with the time of this synchronisation.
  std::vector<bool> running;
  for (const auto& [name, payload] : events_)
    if (name == "sync:state") running.push_back(payload["running"]);
  EXPECT_EQ(running, (std::vector<bool>{true, false}));
  EXPECT_TRUE(sync_->state()["lastSync"].is_string());
}

TEST_F(ManualSyncTest, WorkTheBackendStillRefusesIsNeverOverwrittenOrUnlinked) {
  const std::string folder = run(io_, folders_->add_folder({{"name", "Maison"}}));
  const std::string task = run(io_, tasks_->add_task({{"title", "Version du serveur"}}));
  // Another device moves the backend copy on; this device edits offline, and links offline.
  run(io_, client_->from("tasks").update({{"title", "Serveur v2"}, {"version", 5}}).eq("id", task).execute());
  online_.set_online(false);
  run(io_, tasks_->update_task(task, {{"title", "Édition locale"}}));
  run(io_, folders_->add_link("task", task, folder));
  online_.set_online(true);
  // The replays fail (tasks and links are refused), the pulls succeed.
  faulty_.fail = [](const store::HttpRequest& r) {
    return r.method != "GET" && (r.url.find("/rest/v1/tasks") != std::string::npos ||
                                 r.url.find("/rest/v1/task_folders") != std::string::npos);
  };

  EXPECT_TRUE(run(io_, sync_->synchronize()));

  EXPECT_EQ(local_task(task)["title"], "Édition locale");
  EXPECT_EQ(local_task(task)["synced"], false);
  EXPECT_EQ(folders_->linked_folders("task", task), std::vector<std::string>{folder});
  EXPECT_EQ(queue_->entries("task_folder").size(), 1u);
  // Once the backend takes writes again, the next press sends both.
  backend_up();
  EXPECT_TRUE(run(io_, sync_->synchronize()));
  EXPECT_EQ(backend_row("tasks_decrypted", task)["title"], "Édition locale");
  EXPECT_EQ(local_task(task)["synced"], true);
  EXPECT_EQ(folders_->linked_folders("task", task), std::vector<std::string>{folder});
}

TEST_F(ManualSyncTest, APressWhileRunningDoesNothing) {
  std::optional<bool> first, second;
  asio::co_spawn(io_, sync_->synchronize(), [&](std::exception_ptr, bool v) { first = v; });
  asio::co_spawn(io_, sync_->synchronize(), [&](std::exception_ptr, bool v) { second = v; });
  ASSERT_TRUE(pump_until(io_, [&] { return first && second; }));
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*second);
  EXPECT_FALSE(sync_->running());
}

TEST_F(ManualSyncTest, AFailedPullEndsWithoutALastSyncTime) {
  faulty_.fail = [](const store::HttpRequest& r) {
    return r.method == "GET" && r.url.find("/rest/v1/folders") != std::string::npos;
  };
  EXPECT_THROW(run(io_, sync_->synchronize()), Error);
  EXPECT_FALSE(sync_->running());
  EXPECT_TRUE(sync_->state()["lastSync"].is_null());
  // Signed out: nothing to do.
  run(io_, client_->auth().sign_out());
  backend_up();
  EXPECT_FALSE(run(io_, sync_->synchronize()));
}

}  // namespace
}  // namespace brindle::stores_testing
