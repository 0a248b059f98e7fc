// The template store against a throwaway backend: applying a template (into a folder, and all or
// nothing when it fails part-way), import checks, author-only writes, fetches that keep unsynced
// edits, the replay of queued writes and the AI generator of the local engine.
#include <gtest/gtest.h>

#include "planning/stores_fixture.h"
#include "templates/template_record.h"
#include "templates/templates_store.h"

namespace brindle::templates {
namespace {

using namespace brindle::stores_testing;

// Builds on StoresTest, which supplies the database, backend, queue and the other stores. It adds
// an AI client and a templates store whose creation hook can be made to fail at a chosen record.
class TemplatesStoreTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    // The AI client takes its options from the backend's and sends its requests through faulty_,
    // so tests can make calls fail. It asks the signed-in client for the access token on each call
    // rather than copying it once.
    ai_ = std::make_unique<store::AiClient>(store::ai_options_from_config(backend_->options(), ""), faulty_,
                                            [this] { return client_->auth().access_token(); });
    TemplatesOptions options;
    // The store calls this hook before it creates each record while applying a template, passing
    // the kind and a 0-based index within that kind. With fail_kind_ "task" and fail_index_ 2, the
    // hook throws on the third task, after two tasks and every folder already exist.
    options.before_create = [this](const std::string& kind, std::size_t i) {
      if (kind == fail_kind_ && i == fail_index_) throw Error("invalid_record", "disk full");
    };
    templates_ = std::make_unique<TemplatesStore>(*ctx_, *folders_, *tasks_, *notes_, ai_.get(), options);
  }

  // Adds a template and waits on io_ for the new id.
  std::string add(Json fields) { return run(io_, templates_->add_template(std::move(fields))); }
  // Rows of the test user that store::is_live accepts, so soft-deleted rows and other users' rows
  // are left out of the counts.
  std::vector<Json> live(store::Table& table) {
    return table.scan([this](const Json& r) { return r.value("user_id", "") == user_id_ && store::is_live(r); });
  }
  // Counts every local template row, including other users' and official ones. The import tests
  // use it to show that a refused file leaves no row behind.
  std::size_t template_count() { return db_->project_templates.count(); }

  // A structure that passes every import check: two folders (one with a description), three tasks
  // (one with its own tags, one with a status), one note and one checklist item, plus
  // template-level tags that tasks without tags inherit.
  static Json project() {
    return {{"name", "Site web"},
            {"category", "web"},
            {"tags", {"web"}},
            {"structure",
             {{"folders", {{{"name", "Design"}}, {{"name", "Code"}, {"description", "Sources"}}}},
              {"tasks",
               {{{"title", "Maquettes"}, {"priority", "high"}},
                {{"title", "Intégration"}, {"tags", {"front"}}},
                {{"title", "Recette"}, {"status", "in-progress"}}}},
              {"notes", {{{"title", "Cahier des charges"}, {"content", "# Objectifs"}}}},
              {"checklist", {"Nom de domaine"}}}}};
  }

  std::unique_ptr<store::AiClient> ai_;
  std::unique_ptr<TemplatesStore> templates_;
  std::string fail_kind_;
  std::size_t fail_index_ = 0;
};

TEST_F(TemplatesStoreTest, ApplyingIntoAFolderCreatesSubFoldersTasksAndNotesThereAndCountsTheUse) {
  const std::string id = add(project());
  const std::string parent = run(io_, folders_->add_folder({{"name", "Client A"}}));
  // Returns the ids of the folders created from structure.folders, which are nested under parent.
  const auto created = run(io_, templates_->apply_template(id, parent));
  // Lets background writes reach the backend before backend_row is read below.
  settle();

  ASSERT_EQ(created.size(), 2u);
  for (const auto& f : created) {
    auto folder = db_->folders.get(f);
    ASSERT_TRUE(folder);
    EXPECT_EQ((*folder)["parent_folder_id"], parent);
  }
  const auto tasks = live(db_->tasks);
  ASSERT_EQ(tasks.size(), 3u);
  for (const auto& t : tasks) {
    // Tasks and notes are linked to the target folder itself through the link tables, not to the
    // sub-folders the template creates.
    const auto links = db_->task_folders.query(store::Query::where("task_id").equals(t["id"]));
    ASSERT_EQ(links.size(), 1u) << t["title"];
    EXPECT_EQ(links[0]["folder_id"], parent);
    // A task without tags of its own takes the template's.
    EXPECT_EQ(t["tags"], t["title"] == "Intégration" ? Json({"front"}) : Json({"web"})) << t["title"];
  }
  const auto notes = live(db_->notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["content"], "# Objectifs");
  EXPECT_EQ(db_->note_folders.query(store::Query::where("note_id").equals(notes[0]["id"])).size(), 1u);

  // Applying counts one use in three places: usage_count locally, one template_usage row marked
  // synced that names the target folder, and usage_count on the backend.
  EXPECT_EQ((*db_->project_templates.get(id))["usage_count"], 1);
  const auto uses = db_->template_usage.all();
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0]["folder_id"], parent);
  EXPECT_EQ(uses[0]["synced"], true);
  EXPECT_EQ(backend_row("project_templates", id)["usage_count"], 1);
}

TEST_F(TemplatesStoreTest, AFailurePartWayLeavesNothingAndATemplateThatIsNotOneCreatesNothing) {
  const std::string id = add(project());
  const std::size_t folders_before = live(db_->folders).size();
  // Each pair fails a different step: the third task, the only note, the second folder. Whichever
  // step fails, records created before it must be gone, so folder, task and note counts return to
  // where they started.
  for (auto [kind, index] : {std::pair{"task", 2}, std::pair{"note", 0}, std::pair{"folder", 1}}) {
    fail_kind_ = kind;
    fail_index_ = static_cast<std::size_t>(index);
    // Applying with no target folder puts the created records at the top level.
    EXPECT_THROW(run(io_, templates_->apply_template(id, std::nullopt)), Error) << kind;
    settle();
    EXPECT_EQ(live(db_->folders).size(), folders_before) << kind;
    EXPECT_EQ(live(db_->tasks).size(), 0u) << kind;
    EXPECT_EQ(live(db_->notes).size(), 0u) << kind;
  }
  // A failed apply counts no use, locally or in template_usage.
  EXPECT_EQ((*db_->project_templates.get(id))["usage_count"], 0);
  EXPECT_TRUE(db_->template_usage.all().empty());

  // A stored template whose structure is not one (as a backend row could be) is refused whole.
  fail_kind_.clear();
  // The bad priority is written straight into the local table, so import checks never see it.
  // Applying still runs the same checks and names the fourth task, structure.tasks[3], since
  // project() already holds three.
  Json broken = *db_->project_templates.get(id);
  broken["structure"]["tasks"].push_back({{"title", "Urgent"}, {"priority", "urgent"}});
  db_->project_templates.put(broken);
  try {
    run(io_, templates_->apply_template(id, std::nullopt));
    FAIL() << "applied";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid template format: structure.tasks[3].priority must be one of low, medium, high");
  }
  EXPECT_EQ(live(db_->folders).size(), folders_before);
  EXPECT_EQ(live(db_->tasks).size(), 0u);
}

TEST_F(TemplatesStoreTest, ImportTakesAValidFileAsAPrivateCopyAndRefusesEachKindOfInvalidFile) {
  const std::string id = add(project());
  // The exported text leaves out ids, owner, sync state, version, counters and timestamps, so the
  // file carries only the template's own content.
  const std::string exported = templates_->export_template(id);
  const Json file = Json::parse(exported);
  for (const char* gone : {"id", "user_id", "synced", "version", "usage_count", "favorite_count", "created_at", "updated_at"})
    EXPECT_FALSE(file.contains(gone)) << gone;

  // Import disregards is_public and is_predefined from the file. The copy gets a new id, belongs
  // to the current user, is private and starts with usage_count 0, while its structure is kept as
  // exported.
  Json as_public = file;
  as_public["is_public"] = true;
  as_public["is_predefined"] = true;
  const std::string copy = run(io_, templates_->import_template(as_public.dump()));
  EXPECT_NE(copy, id);
  const Json imported = *db_->project_templates.get(copy);
  EXPECT_EQ(imported["user_id"], user_id_);
  EXPECT_EQ(imported["is_public"], false);
  EXPECT_EQ(imported["is_predefined"], false);
  EXPECT_EQ(imported["usage_count"], 0);
  EXPECT_EQ(imported["structure"], Json::parse(exported)["structure"]);

  // Returns project() with one change applied, as text, so each case differs from a valid file in
  // exactly one place.
  auto with = [&](const std::function<void(Json&)>& change) {
    Json f = project();
    change(f);
    return f.dump();
  };
  struct Case {
    std::string text;
    const char* message;
  };
  // Every refusal has the code invalid_template and a message with the same prefix naming the
  // first fault and its path. The limits shown are 200 characters for a name, 50 for a tag, 1 to
  // 3650 days for duration_estimate, and # plus six hex digits for color. Nested subtasks and
  // unknown keys under structure are refused.
  const Case cases[] = {
      {"{ pas du json", "Invalid template format: the file is not JSON"},
      {"[1, 2]", "Invalid template format: template must be an object"},
      {with([](Json& f) { f.erase("structure"); }), "Invalid template format: structure is required"},
      {with([](Json& f) { f["name"] = "  "; }), "Invalid template format: name is required"},
      {with([](Json& f) { f["category"] = 7; }), "Invalid template format: category is required"},
      {with([](Json& f) { f["name"] = std::string(201, 'a'); }), "Invalid template format: name is longer than 200 characters"},
      {with([](Json& f) { f["structure"]["tasks"][0]["priority"] = "urgent"; }),
       "Invalid template format: structure.tasks[0].priority must be one of low, medium, high"},
      {with([](Json& f) { f["structure"]["tasks"][1]["status"] = "blocked"; }),
       "Invalid template format: structure.tasks[1].status must be one of todo, in-progress, done"},
      {with([](Json& f) { f["structure"]["tasks"] = "Maquettes"; }), "Invalid template format: structure.tasks must be a list"},
      {with([](Json& f) { f["structure"]["tasks"][0]["subtasks"] = Json::array({{{"title", "x"}}}); }),
       "Invalid template format: structure.tasks[0].subtasks is not supported (templates hold flat lists)"},
      {with([](Json& f) { f["structure"]["folders"][0] = {{"description", "sans nom"}}; }),
       "Invalid template format: structure.folders[0].name is required"},
      {with([](Json& f) { f["structure"]["notes"][0]["title"] = 12; }),
       "Invalid template format: structure.notes[0].title must be text"},
      {with([](Json& f) { f["tags"] = {"ok", std::string(51, 't')}; }),
       "Invalid template format: tags[1] is longer than 50 characters"},
      {with([](Json& f) { f["color"] = "red"; }), "Invalid template format: color must be # followed by six hexadecimal digits"},
      {with([](Json& f) { f["duration_estimate"] = -3; }),
       "Invalid template format: duration_estimate must be a whole number of days from 1 to 3650"},
      {with([](Json& f) { f["structure"]["extra"] = Json::array(); }), "Invalid template format: structure.extra is not supported"},
  };
  // The count must be the same after every refused import.
  const std::size_t before = template_count();
  for (const auto& c : cases) {
    try {
      run(io_, templates_->import_template(c.text));
      ADD_FAILURE() << "imported: " << c.text.substr(0, 80);
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.code(), "invalid_template");
    }
  }
  EXPECT_EQ(template_count(), before);

  // A huge file: refused before it is parsed, and one just under the limit but with too many items.
  Json huge = project();
  // The description alone is kMaxTemplateFile characters, so with the rest of the JSON the text is
  // over the size limit. The test checks only that it throws, not the message.
  huge["description"] = std::string(kMaxTemplateFile, 'x');
  EXPECT_THROW(run(io_, templates_->import_template(huge.dump())), Error);
  Json many = project();
  // 503 tasks in all: the file stays under the size limit but goes past the 200-item cap on one
  // list, which has its own message.
  for (int i = 0; i < 500; ++i) many["structure"]["tasks"].push_back({{"title", "Tâche " + std::to_string(i)}});
  try {
    run(io_, templates_->import_template(many.dump()));
    ADD_FAILURE() << "imported 500 tasks";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid template format: structure.tasks has more than 200 items");
  }
  EXPECT_EQ(template_count(), before);
}

TEST_F(TemplatesStoreTest, OnlyTheAuthorWritesAndAnUpdateThatMatchesNoRowStaysQueued) {
  // Belongs to a random user id, so the current user is not its author even though it is public
  // and stored locally.
  Json theirs = {{"id", store::new_uuid_v4()}, {"user_id", store::new_uuid_v4()}, {"name", "Public"},
                 {"category", "web"}, {"is_public", true}, {"structure", Json::object()}, {"synced", true},
                 {"created_at", "2026-01-01T00:00:00.000Z"}, {"updated_at", "2026-01-01T00:00:00.000Z"}};
  db_->project_templates.put(theirs);
  // Attempt 0 updates and attempt 1 deletes. Both must fail with forbidden, and the stored name
  // stays "Public".
  for (auto attempt : {0, 1}) {
    try {
      if (attempt == 0) run(io_, templates_->update_template(theirs["id"], {{"name", "À moi"}}));
      else run(io_, templates_->delete_template(theirs["id"]));
      ADD_FAILURE() << "written";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), "forbidden");
    }
  }
  EXPECT_EQ((*db_->project_templates.get(theirs["id"]))["name"], "Public");
  // Its copy is the user's own.
  const std::string copy = run(io_, templates_->duplicate_template(theirs["id"]));
  EXPECT_EQ((*db_->project_templates.get(copy))["name"], "Public (Copy)");

  // A template of ours the backend does not hold: the update writes no row there, so it is not synced.
  Json ours = theirs;
  ours["id"] = store::new_uuid_v4();
  ours["user_id"] = user_id_;
  ours["version"] = 1;
  db_->project_templates.put(ours);
  run(io_, templates_->update_template(ours["id"], {{"name", "Renommé"}}));
  EXPECT_EQ((*db_->project_templates.get(ours["id"]))["synced"], false);
  EXPECT_EQ(entries("project_template").size(), 1u);
}

// Another author's published template the backend stops offering (deleted, or no longer public)
// leaves the local list at the next fetch; the user's own and the official ones stay.
TEST_F(TemplatesStoreTest, AnotherAuthorsTemplateLeavesOnceItIsDeletedOrUnpublished) {
  // The author is created directly in the shared database cluster. The process id in the address
  // keeps parallel test runs from clashing.
  const std::string author = brindle::testing::PgCluster::shared().create_user(
      "author" + std::to_string(::getpid()) + "@example.test", "", true);
  const std::string deleted = store::new_uuid_v4(), unpublished = store::new_uuid_v4();
  // Both public templates are inserted on the backend directly, bypassing the store, so only a
  // fetch brings them into the local table.
  for (const auto& id : {deleted, unpublished})
    brindle::testing::PgCluster::shared().exec(
        "INSERT INTO public.project_templates (id, user_id, name, is_public) VALUES ($1::uuid, $2::uuid, 'Public', true)",
        {id, author});
  const std::string mine = add(project());
  run(io_, templates_->fetch_templates());
  ASSERT_TRUE(db_->project_templates.get(deleted));
  ASSERT_TRUE(db_->project_templates.get(unpublished));
  const std::size_t before = template_count();

  // Changed on the backend only: one soft-deleted, the other made private. The next fetch must
  // drop both from the local table.
  brindle::testing::PgCluster::shared().exec("UPDATE public.project_templates SET deleted_at = now() WHERE id = $1::uuid",
                                             {deleted});
  brindle::testing::PgCluster::shared().exec("UPDATE public.project_templates SET is_public = false WHERE id = $1::uuid",
                                             {unpublished});
  run(io_, templates_->fetch_templates());
  EXPECT_FALSE(db_->project_templates.get(deleted));
  EXPECT_FALSE(db_->project_templates.get(unpublished));
  EXPECT_TRUE(db_->project_templates.get(mine));
  EXPECT_EQ(template_count(), before - 2);
  // The list in the store's state drops it as well, not only the table.
  for (const auto& t : templates_->state()["list"]) EXPECT_NE(t["id"], deleted);
}

TEST_F(TemplatesStoreTest, AFetchKeepsUnsyncedEditsAndSyncSendsEveryQueuedWrite) {
  const std::string id = add(project());
  ASSERT_EQ((*db_->project_templates.get(id))["synced"], true);
  // With the backend down, all three writes queue: the update and the new template as two
  // project_template entries, and the favourite toggle as one template_favorite entry.
  backend_down();
  run(io_, templates_->update_template(id, {{"name", "Hors ligne"}}));
  run(io_, templates_->toggle_favorite(id));
  const std::string offline = add({{"name", "Créé hors ligne"}, {"category", "event"}});
  EXPECT_EQ(entries("project_template").size(), 2u);
  EXPECT_EQ(entries("template_favorite").size(), 1u);

  backend_up();
  // A fetch after reconnecting must not overwrite a row with unsent edits: the offline name stays
  // and synced stays false until the queue is sent.
  run(io_, templates_->fetch_templates());
  EXPECT_EQ((*db_->project_templates.get(id))["name"], "Hors ligne");
  EXPECT_EQ((*db_->project_templates.get(id))["synced"], false);

  // Sync replays every queued write. Afterwards both queues are empty, the backend holds the
  // rename and the offline template, and the favourite shows as favorite_count 1.
  run(io_, templates_->sync_templates());
  EXPECT_TRUE(entries("project_template").empty());
  EXPECT_TRUE(entries("template_favorite").empty());
  EXPECT_EQ(backend_row("project_templates", id)["name"], "Hors ligne");
  EXPECT_EQ(backend_row("project_templates", offline)["name"], "Créé hors ligne");
  EXPECT_EQ((*db_->project_templates.get(id))["synced"], true);
  EXPECT_EQ(backend_row("project_templates", id)["favorite_count"], 1);

  // The official templates of the schema come with the fetch, readable and not the user's.
  run(io_, templates_->fetch_templates());
  // Official templates arrive with the fetch marked is_predefined. They do not belong to the user,
  // so deleting one throws.
  const auto official = db_->project_templates.scan([](const Json& t) { return t.value("is_predefined", false); });
  EXPECT_FALSE(official.empty());
  EXPECT_THROW(run(io_, templates_->delete_template(official[0]["id"])), Error);
}

TEST_F(TemplatesStoreTest, TheLocalEngineGeneratesACheckedTemplate) {
  // generate_template returns template fields without storing them. Adding them stores the
  // structure unchanged, and a description of only spaces is refused.
  const Json fields = run(io_, templates_->generate_template(
                                    "Une boutique en ligne avec panier, paiement et back-office", "web", "medium", 30));
  ASSERT_TRUE(fields.contains("name"));
  ASSERT_TRUE(fields.contains("structure"));
  EXPECT_FALSE(fields["structure"]["tasks"].empty());
  const std::string id = add(fields);
  EXPECT_EQ((*db_->project_templates.get(id))["structure"], fields["structure"]);
  EXPECT_THROW(run(io_, templates_->generate_template("   ", "web", "medium", 30)), Error);
}

}  // namespace
}  // namespace brindle::templates
