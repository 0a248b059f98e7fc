// The themes store and the profile service against a throwaway brindle-backend.
#include "planning/stores_fixture.h"
#include "profile/profile_commands.h"

namespace brindle::stores_testing {
namespace {

using profile::ProfileService;
using profile::ThemesStore;

// Starts from every default key of a theme and changes only the background, so a test can vary one
// colour or, as below, remove a single key.
Json colours(const std::string& background) {
  Json c = Json::object();
  for (const auto& [key, value] : profile::theme_defaults()) c[key] = value;
  c["background"] = background;
  return c;
}

// Queries the backend's Postgres directly, bypassing the client, with uid bound as $1; it returns
// the first cell of the first row, or an empty string for SQL NULL, and at() throws if no row
// comes back.
std::string count(const std::string& sql, const std::string& uid) {
  auto r = brindle::testing::PgCluster::shared().exec(sql, {uid});
  return r.rows.at(0).at(0).value_or("");
}

class ThemesStoreTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    // Made after the base SetUp, so the store shares the fixture's context and its queue.
    themes_ = std::make_unique<ThemesStore>(*ctx_);
  }
  Json create(const std::string& name, const std::string& bg = "#102030") {
    return run(io_, themes_->create_theme(name, colours(bg)));
  }
  Json backend_themes() {
    // Selects only name and is_active, ordered by name, so the whole result compares against a
    // fixed JSON array.
    auto r = run(io_, client_->from("user_themes").select("name,is_active").order("name").execute());
    EXPECT_TRUE(r.ok());
    return r.data;
  }
  std::unique_ptr<ThemesStore> themes_;
};

TEST_F(ThemesStoreTest, CreateActivateAndDeleteReachTheBackendWithOneActiveTheme) {
  Json a = create("Océan");
  Json b = create("Forêt", "#0a3311");
  // The local list puts the newer theme, Forêt, first.
  EXPECT_EQ(themes_->state()["list"][0]["name"], "Forêt") << "newest first";
  run(io_, themes_->activate_theme(a["id"]));
  run(io_, themes_->activate_theme(b["id"]));
  // After activating a and then b, only b stays active on the backend, and no queue entry remains
  // because both writes were taken online.
  EXPECT_EQ(backend_themes(), Json::parse(R"([{"name":"Forêt","is_active":true},{"name":"Océan","is_active":false}])"));
  EXPECT_TRUE(entries("user_theme").empty());
  const Json state = themes_->state();
  for (const auto& t : state["list"]) EXPECT_EQ(t["synced"], true);

  // Deleting removes the row both from the backend and from the local list, and leaves no queue
  // entry behind.
  run(io_, themes_->delete_theme(b["id"]));
  EXPECT_EQ(backend_themes().size(), 1u);
  EXPECT_EQ(themes_->state()["list"].size(), 1u);
  EXPECT_TRUE(entries("user_theme").empty());
}

TEST_F(ThemesStoreTest, RefusesDuplicatesBlankNamesAndBadColours) {
  create("Océan");
  try {
    create("Océan");
    FAIL() << "a second theme with the same name";
  } catch (const Error& e) {
    // The duplicate is reported with Postgres's unique-violation code.
    EXPECT_EQ(e.code(), "23505");
  }
  // A name of blanks only, a colour not written as hex, and a set missing the ring key are each
  // refused; none of these calls leaves a local theme or a queue entry.
  EXPECT_THROW(run(io_, themes_->create_theme("   ", colours("#ffffff"))), Error);
  EXPECT_THROW(run(io_, themes_->create_theme("Rouge", colours("red"))), Error);
  Json missing = colours("#ffffff");
  missing.erase("ring");
  EXPECT_THROW(run(io_, themes_->create_theme("Sans anneau", missing)), Error);
  EXPECT_EQ(themes_->state()["list"].size(), 1u);
  EXPECT_TRUE(entries("user_theme").empty());
}

TEST_F(ThemesStoreTest, OfflineWritesAreKeptAndTheSyncReplaysThemInOrder) {
  Json a = create("Océan");
  run(io_, themes_->activate_theme(a["id"]));
  online_.set_online(false);
  Json b = create("Forêt");
  run(io_, themes_->activate_theme(b["id"]));
  run(io_, themes_->update_theme(a["id"], "Océan profond", colours("#001122")));
  // The three offline calls leave four user_theme entries, and sync_themes below must replay all
  // of them.
  EXPECT_EQ(entries("user_theme").size(), 4u);
  // A restart reads the device's copy: the active theme is there before any network.
  ThemesStore again(*ctx_);
  Json list = again.state()["list"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "Forêt");
  EXPECT_EQ(list[0]["is_active"], true);

  online_.set_online(true);
  // The replay keeps the order of the writes: both the rename of Océan and the switch of the
  // active theme reach the backend, and every entry is removed.
  auto report = run(io_, themes_->sync_themes());
  EXPECT_EQ(report.failed, 0);
  EXPECT_TRUE(entries("user_theme").empty());
  EXPECT_EQ(backend_themes(), Json::parse(R"([{"name":"Forêt","is_active":true},{"name":"Océan profond","is_active":false}])"));
}

TEST_F(ThemesStoreTest, FetchTakesTheBackendsThemesAndLeavesOtherUsersOut) {
  Json a = create("Océan");
  // A change made straight on the backend, as another device would make it; fetch_themes must
  // bring it into the local list.
  run(io_, client_->from("user_themes").update({{"name", "Renommé ailleurs"}}).eq("id", a["id"]).execute());
  run(io_, themes_->fetch_themes());
  EXPECT_EQ(themes_->state()["list"][0]["name"], "Renommé ailleurs");
  sign_in_other_user();
  // After signing in as another user, fetching yields none of the first user's themes, and
  // activating one of them by its id throws.
  run(io_, themes_->fetch_themes());
  EXPECT_TRUE(themes_->state()["list"].empty());
  EXPECT_THROW(run(io_, themes_->activate_theme(a["id"])), Error);
}

class ProfileServiceTest : public StoresTest {
 protected:
  ProfileService& service() {
    // Built on first use; its forget_local_user option passes the uid to
    // profile::forget_local_user on the fixture's db_, which it reads through this at call time.
    if (!service_)
      service_ = std::make_unique<ProfileService>(
          *client_, profile::ProfileOptions{.forget_local_user = [this](const std::string& uid) {
            profile::forget_local_user(*db_, uid);
          }});
    return *service_;
  }
  std::unique_ptr<ProfileService> service_;
};

TEST_F(ProfileServiceTest, ExportReadsTextsDecrypted) {
  run(io_, tasks_->add_task({{"title", "Réunion, \"bilan\"\nsuite"}, {"description", "=1+1"}}));
  settle();
  // read_export returns the texts decrypted, while the raw title column checked next must differ
  // from them.
  profile::ExportData data = run(io_, service().read_export());
  ASSERT_EQ(data.tables["tasks"].size(), 1u);
  EXPECT_EQ(data.tables["tasks"][0]["title"], "Réunion, \"bilan\"\nsuite");
  // The table itself holds the text sealed.
  EXPECT_NE(count("SELECT title FROM public.tasks WHERE user_id = $1::uuid", user_id_), "Réunion, \"bilan\"\nsuite");
  const auto files = profile::export_csv(data, "2026-12-17");
  EXPECT_NE(files[0].text.find("\"Réunion, \"\"bilan\"\"\nsuite\",'=1+1,todo,medium"), std::string::npos) << files[0].text;
}

TEST_F(ProfileServiceTest, ARefusedDeletionLeavesEverythingAndTheSessionInPlace) {
  run(io_, tasks_->add_task({{"title", "Gardée"}}));
  settle();
  backend_down();
  try {
    // With the backend down, the deletion must throw account_not_deleted rather than report
    // success. Afterwards the session, the auth user, the task row and the local copy must all be
    // unchanged.
    run(io_, service().delete_account());
    FAIL() << "the deletion reported success";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "account_not_deleted");
  }
  backend_up();
  EXPECT_EQ(client_->auth().user_id(), user_id_);
  EXPECT_EQ(count("SELECT count(*) FROM auth.users WHERE id = $1::uuid", user_id_), "1");
  EXPECT_EQ(count("SELECT count(*) FROM public.tasks WHERE user_id = $1::uuid", user_id_), "1");
  EXPECT_EQ(db_->tasks.count(), 1u);
}

TEST_F(ProfileServiceTest, DeletionRemovesEveryRowAndStoredFile) {
  run(io_, tasks_->add_task({{"title", "Partie"}}));
  settle();
  // A stored file in the voice-notes bucket, named under the user's id and owned by it, so the
  // deletion must remove storage objects too; the last query below matches objects either by owner
  // or by the uid/ name prefix.
  brindle::testing::PgCluster::shared().exec(
      "INSERT INTO storage.objects (bucket_id, name, owner, data) VALUES ('voice-notes', $1::text || '/a.webm', $1::uuid, '\\x00')",
      {user_id_});
  run(io_, service().delete_account());
  run(io_, client_->auth().sign_out());
  // sign_out must leave no user id in the client.
  EXPECT_TRUE(client_->auth().user_id().empty());
  for (const char* sql : {"SELECT count(*) FROM auth.users WHERE id = $1::uuid",
                          "SELECT count(*) FROM public.profiles WHERE id = $1::uuid",
                          "SELECT count(*) FROM public.tasks WHERE user_id = $1::uuid",
                          "SELECT count(*) FROM public.audit_logs WHERE user_id = $1::uuid",
                          "SELECT count(*) FROM public.login_history WHERE user_id = $1::uuid",
                          "SELECT count(*) FROM storage.objects WHERE owner = $1::uuid OR name LIKE $1::text || '/%'"})
    EXPECT_EQ(count(sql, user_id_), "0") << sql;
  EXPECT_EQ(db_->tasks.count(), 0u) << "the device's copy goes too";
  // The account is gone: its password no longer signs in.
  auto again = run(io_, client_->auth().sign_in_with_password(email_, "correct horse battery"));
  EXPECT_FALSE(again.ok());
}

TEST_F(ProfileServiceTest, PreferencesKeysAndModelsRoundTripWithoutTheKeyEverComingBack) {
  // save_preferences returns the merged preferences, and load_preferences must return them
  // unchanged with failed set to false; email keeps its default of true.
  Json saved = run(io_, service().save_preferences({{"notifications", {{"push", true}}}, {"language", "en"}}));
  Json loaded = run(io_, service().load_preferences());
  EXPECT_EQ(loaded["failed"], false);
  EXPECT_EQ(loaded["preferences"], saved);
  EXPECT_EQ(loaded["preferences"]["notifications"]["email"], true);

  const std::string secret = "sk-test-never-shown-42";
  run(io_, service().set_api_key("anthropic", secret));
  Json ai = run(io_, service().ai_settings());
  // ai_settings reports only whether each provider has a key, as booleans, and neither it nor the
  // activity history may contain the secret text.
  EXPECT_EQ(ai["keys"], Json({{"openai", false}, {"google", false}, {"anthropic", true}}));
  EXPECT_EQ(ai.dump().find(secret), std::string::npos);
  Json history = run(io_, service().activity_history(20));
  EXPECT_EQ(history.dump().find(secret), std::string::npos);
  // The newest history entry is the one set_api_key wrote, naming the provider and not the key.
  EXPECT_EQ(history[0]["description"], "Custom Anthropic Claude API key updated");
  // The key is kept in brindle_internal.profile_api_keys as one row for this user, and
  // remove_api_key deletes that row.
  EXPECT_EQ(count("SELECT count(*) FROM brindle_internal.profile_api_keys WHERE user_id = $1::uuid", user_id_), "1");
  run(io_, service().remove_api_key("anthropic"));
  EXPECT_EQ(count("SELECT count(*) FROM brindle_internal.profile_api_keys WHERE user_id = $1::uuid", user_id_), "0");
  EXPECT_THROW(run(io_, service().set_api_key("mistral", "x")), Error);

  run(io_, service().save_model_preferences("claude-3-haiku", false));
  ai = run(io_, service().ai_settings());
  EXPECT_EQ(ai["model"], "claude-3-haiku");
  EXPECT_EQ(ai["fallback"], false);
  // An unknown model name is refused, while claude-3-haiku with fallback off was stored and read
  // back.
  EXPECT_THROW(run(io_, service().save_model_preferences("gpt-9", true)), Error);
}

}  // namespace
}  // namespace brindle::stores_testing
