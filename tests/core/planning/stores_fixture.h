// A signed-in core with the folder, tag, note and task stores over a throwaway brindle-backend and a private local
// database: the same wiring as the host, with the network seam of the store-services suites.
#pragma once

#include "bridge/error.h"
#include "notes/folders_store.h"
#include "notes/notes_store.h"
#include "notes/tags_store.h"
#include "planning/tasks_store.h"
#include "sync/signed_in_fixture.h"

namespace brindle::stores_testing {

using namespace brindle::sync_testing;
using Json = nlohmann::json;

class StoresTest : public SignedInTest {
 protected:
  void SetUp() override {
    SignedInTest::SetUp();
    make_stores();
  }

  // The queue, context and four stores over db_ (again after a test reopened the database).
  void make_stores() {
    queue_ = std::make_unique<store::SyncQueue>(*db_, [this](const std::string& e, const Json& p) {
      if (e == "toast") toasts_.push_back(p);
    });
    queue_->count_unanswered_by([this] { return client_->unanswered(); });
    ctx_ = std::make_unique<store::StoreContext>(store::StoreContext{io_, *db_, *client_, *queue_, online_});
    ctx_->user_id = [this] { return client_->auth().user_id(); };
    ctx_->emit = [this](const std::string& e, const Json& p) { events_.emplace_back(e, p); };
    ctx_->embed = [this](const std::string& type, const std::string& id) { embeds_.emplace_back(type, id); };
    ctx_->audit.log_create = [this](const std::string& type, const std::string& id, Json) {
      audits_.push_back("create " + type + " " + id);
    };
    folders_ = std::make_unique<notes::FoldersStore>(*ctx_);
    tags_ = std::make_unique<notes::TagsStore>(*ctx_);
    notes_ = std::make_unique<notes::NotesStore>(*ctx_, [this](std::string n, std::string f) -> asio::awaitable<void> {
      co_await folders_->add_link("note", n, f);
    });
    tasks_ = std::make_unique<planning::TasksStore>(*ctx_, [this](std::string t, std::string f) -> asio::awaitable<void> {
      co_await folders_->add_link("task", t, f);
    });
  }

  // Lets the background remote attempts finish.
  void settle() {
    ASSERT_TRUE(pump_until(io_, [this] { return tasks_->pending_background() == 0 && notes_->pending_background() == 0; }));
  }
  // Every request to the backend fails as an unreachable network would.
  void backend_down() {
    faulty_.fail = [](const store::HttpRequest& r) { return r.url.find("/rest/") != std::string::npos; };
  }
  void backend_up() { faulty_.fail = nullptr; }

  Json backend_row(const std::string& view, const std::string& id) {
    auto r = run(io_, client_->from(view).select("*").eq("id", id).execute());
    EXPECT_TRUE(r.ok());
    return r.ok() && !r.data.empty() ? r.data[0] : Json(nullptr);
  }
  std::vector<store::QueueEntry> entries(const std::string& type) { return queue_->entries(type); }
  // Signs in a second confirmed user on the same device (same local database).
  std::string sign_in_other_user() {
    std::string email = "other" + std::to_string(::getpid()) + "@example.test";
    brindle::testing::PgCluster::shared().create_user(email, "another horse battery", true);
    auto r = run(io_, client_->auth().sign_in_with_password(email, "another horse battery"));
    EXPECT_TRUE(r.ok());
    return client_->auth().user_id();
  }
  Json last_event(const std::string& name) {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (it->first == name) return it->second;
    return nullptr;
  }

  store::OnlineState online_;
  std::unique_ptr<store::SyncQueue> queue_;
  std::unique_ptr<store::StoreContext> ctx_;
  std::unique_ptr<notes::FoldersStore> folders_;
  std::unique_ptr<notes::TagsStore> tags_;
  std::unique_ptr<notes::NotesStore> notes_;
  std::unique_ptr<planning::TasksStore> tasks_;
  std::vector<Json> toasts_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<std::pair<std::string, std::string>> embeds_;
  std::vector<std::string> audits_;
};

}  // namespace brindle::stores_testing
