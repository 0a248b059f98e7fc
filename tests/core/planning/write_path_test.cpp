// The write path end to end against a throwaway brindle-backend: an edit whose request never ends
// is still delivered by the next "Sync" after a restart; a note created online gets its embedding
// without any button; a queued note delete belongs to its user; a folder moved to the top level
// offline stays there; offline tags reach the backend and names match in every script.
#include <boost/asio/ip/tcp.hpp>

#include <thread>

#include "insight/embeddings.h"
#include "app/manual_sync.h"
#include "planning/stores_fixture.h"
#include "store/ai_client.h"

namespace brindle::stores_testing {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// A loopback server that accepts every connection and never answers: a backend that stalls.
class StalledServer {
 public:
  StalledServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~StalledServer() {
    io_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  int accepted() const { return accepted_; }

 private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket s) {
      if (ec) return;
      held_.push_back(std::move(s));
      ++accepted_;
      accept();
    });
  }
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<tcp::socket> held_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// A second core on the same device files, its backend behind `url`. Members are destroyed in
// reverse order: the stores first, the network and the core thread's context last, with no flush.
struct Device {
  asio::io_context io;
  store::CurlTransport curl;
  std::unique_ptr<store::Settings> settings;
  std::unique_ptr<store::BrindleDB> db;
  std::unique_ptr<store::BackendClient> client;
  std::unique_ptr<store::SyncQueue> queue;
  store::OnlineState online;
  std::unique_ptr<store::StoreContext> ctx;
  std::unique_ptr<notes::NotesStore> notes;
  std::unique_ptr<planning::TasksStore> tasks;

  Device(const std::filesystem::path& dir, store::ClientOptions options) {
    settings = store::Settings::open(dir / "settings.db");
    db = store::BrindleDB::open(dir / "brindle.db");
    client = std::make_unique<store::BackendClient>(io, options, curl, *settings);
    client->auth().start();
    queue = std::make_unique<store::SyncQueue>(*db);
    ctx = std::make_unique<store::StoreContext>(store::StoreContext{io, *db, *client, *queue, online});
    ctx->user_id = [this] { return client->auth().user_id(); };
    notes = std::make_unique<notes::NotesStore>(*ctx);
    tasks = std::make_unique<planning::TasksStore>(*ctx);
  }
  ~Device() {
    tasks.reset();
    notes.reset();
  }
};

class WritePathTest : public StoresTest {
 protected:
  // Drops the fixture's stores and local database, as a closed application would.
  void close_application() {
    tasks_.reset();
    notes_.reset();
    tags_.reset();
    folders_.reset();
    ctx_.reset();
    queue_.reset();
    db_.reset();
  }
  // The fixture's core again, on the same files.
  void reopen_application() {
    db_ = store::BrindleDB::open(dir_ / "brindle.db");
    make_stores();
  }
  bool synchronize() {
    app::ManualSync sync(*ctx_, *folders_, *notes_, *tasks_, *tags_);
    return run(io_, sync.synchronize());
  }
  Json backend_rows(const std::string& table, const std::string& column, const std::string& value) {
    auto r = run(io_, client_->from(table).select("*").eq(column, value).execute());
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.data : Json::array();
  }
};

TEST_F(WritePathTest, EditsWhoseRequestsNeverEndAreDeliveredByTheNextSyncAfterARestart) {
  const std::string task = run(io_, tasks_->add_task({{"title", "Avant"}}));
  const std::string note = run(io_, notes_->add_note({{"title", "Note avant"}}));
  settle();
  ASSERT_EQ(backend_row("notes_decrypted", note)["title"], "Note avant");
  close_application();

  std::string created;
  {
    StalledServer stalled;
    store::ClientOptions options = backend_->options();
    options.url = stalled.url();
    Device device(dir_.path(), options);
    ASSERT_EQ(device.client->auth().user_id(), user_id_);
    run(device.io, device.tasks->update_task(task, {{"title", "Après"}}));
    run(device.io, device.notes->update_note(note, {{"title", "Note après"}}));
    created = run(device.io, device.notes->add_note({{"title", "Écrite pendant la panne"}}));
    // The requests leave and hang; the application is then closed without waiting for them.
    EXPECT_TRUE(pump_until(device.io, [&] { return stalled.accepted() >= 3; }));
    EXPECT_EQ(device.tasks->pending_background(), 1);
  }

  reopen_application();
  EXPECT_FALSE(entries("task").empty());
  EXPECT_FALSE(entries("note").empty());
  ASSERT_TRUE(synchronize());
  EXPECT_EQ(backend_row("tasks_decrypted", task)["title"], "Après");
  EXPECT_EQ(backend_row("notes_decrypted", note)["title"], "Note après");
  EXPECT_EQ(backend_row("notes_decrypted", created)["title"], "Écrite pendant la panne");
  EXPECT_TRUE(entries("task").empty());
  EXPECT_TRUE(entries("note").empty());
  EXPECT_EQ(db_->tasks.get(task)->value("synced", false), true);
}

TEST_F(WritePathTest, OnlineWritesKeepTheirEntryUntilTheBackendTookThem) {
  // A refused remote attempt leaves the record's own entry, written with it; an accepted one removes it.
  backend_down();
  const std::string task = run(io_, tasks_->add_task({{"title", "Refusée"}}));
  run(io_, tasks_->update_task(task, {{"priority", "high"}}));
  const std::string note = run(io_, notes_->add_note({{"title", "Refusée"}}));
  settle();
  EXPECT_EQ(entries("task").size(), 2u);
  EXPECT_EQ(entries("note").size(), 1u);
  EXPECT_TRUE(tasks_->tasks().front()["id"] == task);
  backend_up();
  run(io_, tasks_->update_task(task, {{"priority", "low"}}));
  run(io_, notes_->update_note(note, {{"content", "suite"}}));
  settle();
  // The accepted later versions cover the earlier entries of the same records.
  EXPECT_TRUE(entries("task").empty());
  EXPECT_TRUE(entries("note").empty());
  EXPECT_EQ(backend_row("tasks_decrypted", task)["priority"], "low");
}

TEST_F(WritePathTest, ANoteCreatedOnlineIsEmbeddedAndFoundWithoutAnyButton) {
  store::AiClient ai(store::AiOptions{backend_->url()}, faulty_, [this] { return client_->auth().access_token(); });
  ctx_->embed = [&](const std::string& type, const std::string& id) {
    ai.fire_and_forget(io_, "/api/embeddings/generate", {{"resourceType", type}, {"resourceId", id}});
  };
  insight::Embeddings embeddings(io_, ai, [](const std::string&, const Json&) {});
  const std::string id = run(io_, notes_->add_note({{"title", "Préparer la réunion trimestrielle"},
                                                    {"content", "Chiffres du trimestre et ordre du jour"}}));
  settle();
  // The request for the embedding goes once the backend holds the note, never before.
  auto seen = faulty_.seen();
  std::size_t insert_at = seen.size(), generate_at = seen.size();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].method == "POST" && seen[i].url.find("/rest/v1/notes") != std::string::npos && insert_at == seen.size()) insert_at = i;
    if (seen[i].url.find("/api/embeddings/generate") != std::string::npos) generate_at = i;
  }
  ASSERT_LT(generate_at, seen.size()) << "no embedding was asked for";
  EXPECT_LT(insert_at, generate_at);
  // The background processor's next batch, then a search.
  Json found;
  ASSERT_TRUE(pump_until(io_, [&] {
    run(io_, embeddings.process());
    found = run(io_, embeddings.search({"réunion trimestrielle", "note", 0.1}));
    return !found["notes"].empty();
  }));
  EXPECT_EQ(found["notes"][0]["id"], id);
}

TEST_F(WritePathTest, AQueuedNoteDeleteIsReplayedOnlyForItsOwnerAndAnEmptyDeleteIsAFailure) {
  const std::string note = run(io_, notes_->add_note({{"title", "À supprimer"}}));
  const std::string hidden = run(io_, notes_->add_note({{"title", "Effacée ici sans propriétaire"}}));
  settle();
  online_.set_online(false);
  run(io_, notes_->delete_note(note));
  // An entry from before deletes named their owner, for a note no longer stored here.
  db_->notes.remove(hidden);
  queue_->enqueue("note", hidden, "delete", {{"id", hidden}});
  online_.set_online(true);

  sign_in_other_user();
  run(io_, notes_->sync_notes());
  auto left = entries("note");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].entity_id, note);
  EXPECT_EQ(left[0].retry_count, 0);  // not tried for another user
  // Tried for the other user, accepted by the backend but no row removed: a failure.
  EXPECT_EQ(left[1].entity_id, hidden);
  EXPECT_EQ(left[1].retry_count, 1);

  auto back = run(io_, client_->auth().sign_in_with_password(email_, "correct horse battery"));
  ASSERT_TRUE(back.ok());
  run(io_, notes_->sync_notes());
  EXPECT_TRUE(entries("note").empty());
  // Deleted as the immediate path deletes: the row stays, marked, so other devices learn of it.
  const Json deleted = backend_rows("notes_decrypted", "id", note);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_FALSE(deleted[0]["deleted_at"].is_null());
  for (const auto& row : backend_rows("notes_decrypted", "id", hidden)) EXPECT_FALSE(row["deleted_at"].is_null());
}

TEST_F(WritePathTest, AFolderMovedToTheTopLevelOfflineStaysThereAfterSync) {
  const std::string parent = run(io_, folders_->add_folder({{"name", "Parent"}}));
  const std::string child = run(io_, folders_->add_folder({{"name", "Enfant"}, {"parent_folder_id", parent}}));
  ASSERT_EQ(backend_rows("folders", "id", child)[0]["parent_folder_id"], parent);
  online_.set_online(false);
  run(io_, folders_->update_folder(child, {{"parent_folder_id", nullptr}}));
  EXPECT_EQ(entries("folder").size(), 1u);
  online_.set_online(true);
  ASSERT_TRUE(synchronize());
  EXPECT_TRUE(backend_rows("folders", "id", child)[0]["parent_folder_id"].is_null());
  Json local = folders_->folder_by_id(child);
  EXPECT_TRUE(!local.contains("parent_folder_id") || local["parent_folder_id"].is_null()) << local.dump();
  EXPECT_EQ(local["synced"], true);
  EXPECT_TRUE(entries("folder").empty());
}

TEST_F(WritePathTest, OfflineTagsReachTheBackendWithTheirLinksAndNamesMatchInEveryScript) {
  const std::string task = run(io_, tasks_->add_task({{"title", "Rentrée"}}));
  online_.set_online(false);
  const std::string tag = run(io_, tags_->add_tag({{"name", "École"}}));
  struct Case {
    const char* typed;
    bool same;
  };
  for (const Case& c : std::vector<Case>{{"école", true}, {"ÉCOLE", true}, {"e\xCC\x81" "cole", true}, {"Ecole", false}}) {
    EXPECT_EQ(run(io_, tags_->get_or_create_tag(c.typed)) == tag, c.same) << c.typed;
    if (!c.same) run(io_, tags_->delete_tag(tags_->tag_by_name(c.typed)["id"]));
  }
  EXPECT_EQ(tags_->search_tags("COL").size(), 1u);
  run(io_, tags_->add_link("task", task, tag));
  EXPECT_FALSE(entries("tag").empty());
  EXPECT_EQ(entries("task_tag").size(), 1u);

  online_.set_online(true);
  ASSERT_TRUE(synchronize());
  auto rows = backend_rows("tags", "id", tag);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["name"], "École");
  EXPECT_TRUE(entries("tag").empty());
  EXPECT_TRUE(entries("task_tag").empty());
  // The backend counts the link; the count comes back ("Used 1 times", the popular tags).
  EXPECT_EQ(tags_->tag_by_id(tag)["usage_count"], 1);
  EXPECT_EQ(tags_->tag_by_id(tag)["synced"], true);
  EXPECT_EQ(tags_->popular_tags(1)[0]["id"], tag);
}

}  // namespace
}  // namespace brindle::stores_testing
