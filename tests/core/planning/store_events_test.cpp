// The change events of the record stores: a copy of each store's records kept only from a start
// snapshot and the events published after it (what a page's mirror or window does) ends equal to
// the store's own records, through writes online and offline, remote failures, replays, fetches and a
// full synchronisation. Also the application rules themselves, case by case.
#include "app/manual_sync.h"
#include "planning/stores_fixture.h"
#include "store/store_events.h"

namespace brindle::stores_testing {
namespace {

TEST(StoreEventRules, EachFormChangesOnlyWhatItSays) {
  auto rec = [](const char* id, int v) { return Json{{"id", id}, {"v", v}}; };
  const Json start = {{"list", {rec("a", 1), rec("b", 1)}}, {"loading", true}, {"error", nullptr}, {"extra", 1}};
  struct Case {
    const char* name;
    Json event;
    Json list;
    Json loading = true;
    Json error = nullptr;
    Json extra = 1;
  };
  const std::vector<Case> cases = {
      {"known record replaced in place", {{"op", "upsert"}, {"records", {rec("b", 2)}}}, {rec("a", 1), rec("b", 2)}},
      {"unknown record at the front", {{"op", "upsert"}, {"records", {rec("c", 1)}}}, {rec("c", 1), rec("a", 1), rec("b", 1)}},
      {"new records each go to the front in turn",
       {{"op", "upsert"}, {"records", {rec("c", 1), rec("d", 1), rec("c", 2), rec("a", 3)}}},
       {rec("d", 1), rec("c", 2), rec("a", 3), rec("b", 1)}},
      {"remove, unknown ids ignored", {{"op", "remove"}, {"ids", {"a", "zz"}}}, {rec("b", 1)}},
      {"status keeps the list", {{"op", "status"}, {"loading", false}, {"error", "Boom"}, {"extra", 2}},
       {rec("a", 1), rec("b", 1)}, false, "Boom", 2},
      {"reset replaces everything",
       {{"op", "reset"}, {"state", {{"list", {rec("z", 1)}}, {"loading", false}, {"error", nullptr}, {"extra", 3}}}},
       {rec("z", 1)}, false, nullptr, 3},
      {"an unknown form changes nothing", {{"op", "replace"}, {"list", Json::array()}}, {rec("a", 1), rec("b", 1)}},
  };
  for (const auto& c : cases) {
    Json state = start;
    store::apply_store_event(state, c.event);
    EXPECT_EQ(state["list"], c.list) << c.name;
    EXPECT_EQ(state["loading"], c.loading) << c.name;
    EXPECT_EQ(state["error"], c.error) << c.name;
    EXPECT_EQ(state["extra"], c.extra) << c.name;
  }
}

class StoreEventsTest : public StoresTest {
 protected:
  // The tasks and notes stores hold no list (pages read windows); what their events must keep
  // equal is a copy of every live record, as the local table has them.
  Json with_records(Json state, std::vector<Json> records) {
    state["list"] = std::move(records);
    return state;
  }
  Json tasks_state() { return with_records(tasks_->state(), tasks_->tasks()); }
  Json notes_state() { return with_records(notes_->state(), notes_->notes()); }
  // The four stores' states as a page starts from them, and where their events begin.
  void start_mirrors() {
    mirrors_ = {{"tasks", tasks_state()}, {"notes", notes_state()}, {"folders", folders_->state()}, {"tags", tags_->state()}};
    first_event_ = events_.size();
  }
  void expect_mirrors_equal_states(const char* when) {
    std::map<std::string, Json> mirrors = mirrors_;
    for (std::size_t i = first_event_; i < events_.size(); ++i) {
      const auto& [name, payload] = events_[i];
      if (name.rfind("store:", 0) != 0) continue;
      ASSERT_TRUE(payload.contains("op")) << name << " carried no change form: " << payload.dump().substr(0, 200);
      store::apply_store_event(mirrors[name.substr(6)], payload);
    }
    EXPECT_EQ(mirrors["tasks"], tasks_state()) << when;
    EXPECT_EQ(mirrors["notes"], notes_state()) << when;
    EXPECT_EQ(mirrors["folders"], folders_->state()) << when;
    EXPECT_EQ(mirrors["tags"], tags_->state()) << when;
  }

  std::map<std::string, Json> mirrors_;
  std::size_t first_event_ = 0;
};

TEST_F(StoreEventsTest, AMirrorFedOnlyWithTheEventsEndsEqualToEveryStore) {
  // Some records exist before the page starts.
  run(io_, tasks_->fetch_tasks());
  const std::string early = run(io_, tasks_->add_task({{"title", "Déjà là"}}));
  start_mirrors();

  // Online writes of every store.
  const std::string folder = run(io_, folders_->add_folder({{"name", "Projets"}}));
  const std::string sub = run(io_, folders_->add_folder({{"name", "Sous-dossier"}, {"parent_folder_id", folder}}));
  const std::string task = run(io_, tasks_->add_task({{"title", "Écrire"}}, folder));
  const std::string note = run(io_, notes_->add_note({{"title", "Idée"}, {"content", "texte"}}, folder));
  const std::string tag = run(io_, tags_->add_tag({{"name", "urgent"}}));
  run(io_, tags_->set_links("task", task, {tag}));
  run(io_, tasks_->update_task(task, {{"status", "in-progress"}}));
  run(io_, notes_->update_note(note, {{"title", "Idée mûre"}}));
  settle();
  tasks_->move_task_optimistic(early, {{"board_position", 2}});
  run(io_, tasks_->update_task(early, {{"board_position", 2}}));
  settle();
  expect_mirrors_equal_states("after online writes");

  // Offline writes and deletes, and a refused call that only sets the error.
  online_.set_online(false);
  const std::string offline = run(io_, tasks_->add_task({{"title", "Hors ligne"}}));
  run(io_, tasks_->delete_task(early));
  run(io_, notes_->delete_note(note));
  run(io_, folders_->update_folder(sub, {{"parent_folder_id", nullptr}}));
  run(io_, tags_->delete_tag(tag));
  EXPECT_THROW(run(io_, tasks_->update_task(store::new_uuid_v4(), {{"title", "x"}})), Error);
  expect_mirrors_equal_states("after offline writes");

  // Remote failures in the background, then the replays, pulls and reloads of a synchronisation.
  online_.set_online(true);
  backend_down();
  run(io_, tasks_->update_task(offline, {{"title", "Hors ligne, revu"}}));
  const std::string failed_note = run(io_, notes_->add_note({{"title", "Pas envoyée"}}));
  settle();
  backend_up();
  app::ManualSync sync(*ctx_, *folders_, *notes_, *tasks_, *tags_);
  EXPECT_TRUE(run(io_, sync.synchronize()));
  settle();
  expect_mirrors_equal_states("after a synchronisation");
  (void)failed_note;
}

TEST_F(StoreEventsTest, ASignOutOrAnotherUserEmptiesEveryStoreAtOnce) {
  const int watch = store::end_sessions_with(client_->auth(), *ctx_);
  run(io_, tasks_->add_task({{"title", "À moi"}}));
  run(io_, notes_->add_note({{"title", "À moi aussi"}}));
  run(io_, folders_->add_folder({{"name", "Mon dossier"}}));
  run(io_, tags_->add_tag({{"name", "perso"}}));
  settle();
  const Json empty = {{"op", "reset"}, {"state", {{"list", Json::array()}, {"loading", false}, {"error", nullptr}}}};
  auto expect_all_empty = [&](const char* when) {
    EXPECT_TRUE(tasks_->tasks().empty()) << when;
    EXPECT_TRUE(notes_->notes().empty()) << when;
    EXPECT_TRUE(folders_->folders().empty()) << when;
    EXPECT_EQ(last_event("store:tasks"), empty) << when;
    EXPECT_EQ(last_event("store:notes"), empty) << when;
    EXPECT_EQ(last_event("store:folders")["state"]["list"], Json::array()) << when;
    EXPECT_EQ(last_event("store:tags")["state"]["list"], Json::array()) << when;
  };
  // The second user signs in on the same device: nothing of the first is left in memory, before
  // any page asks.
  sign_in_other_user();
  expect_all_empty("after another user signed in");
  // The first user's records come back with the first user.
  ASSERT_TRUE(run(io_, client_->auth().sign_in_with_password(email_, "correct horse battery")).ok());
  run(io_, tasks_->fetch_tasks());
  EXPECT_EQ(tasks_->tasks().size(), 1u);
  run(io_, client_->auth().sign_out());
  expect_all_empty("after signing out");
  client_->auth().unsubscribe(watch);
}

}  // namespace
}  // namespace brindle::stores_testing
