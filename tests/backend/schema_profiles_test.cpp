// Profiles: made by the backend for each new user, read and written only by their owner (other
// users see the narrow view profiles_public of the people they share with, and find others by
// the start of an address through search_profiles), and never in the columns that the server
// alone decides (credits, sign-in lock, administrator flag); AI provider keys are stored
// encrypted and never read back.
#include <gtest/gtest.h>

#include "support/pg_cluster.h"
#include "support/rest_like.h"

using nlohmann::json;
using namespace brindle::testing;

namespace {

class SchemaProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    pg_.reset();
    a_ = pg_.create_user("ada@example.org");
    b_ = pg_.create_user("bob@example.org");
  }
  json profile_as(const std::string& user, const std::string& id) {
    PgSession s(pg_.conninfo());
    s.begin_as(user);
    json r = select_row(s, "profiles", id);
    s.rollback();
    return r;
  }
  PgCluster& pg_ = PgCluster::shared();
  std::string a_, b_;
};

TEST_F(SchemaProfiles, NewUserGetsAProfileWithTenCredits) {
  json p = profile_as(a_, a_);
  ASSERT_FALSE(p.is_null());
  EXPECT_EQ(p["ai_credits"], 10);
  EXPECT_EQ(p["preferences"], json::object());
  EXPECT_EQ(p["email"], "ada@example.org");
  EXPECT_EQ(p["user_id"], a_);  // rows can be addressed by user_id as well as id
  EXPECT_EQ(p["account_locked"], false);
  EXPECT_EQ(p["failed_login_count"], 0);
  EXPECT_EQ(p["is_admin"], false);

  // Another user reads nothing of the row: credits, lock, preferences stay private. Once they
  // share something, they see exactly what sharing and mentions need.
  EXPECT_TRUE(profile_as(b_, a_).is_null());
  PgSession s(pg_.conninfo());
  s.begin_as(b_);
  EXPECT_EQ(s.scalar("SELECT count(*) FROM public.profiles"), "1");  // their own
  s.rollback();
  const std::string note = new_uuid();
  pg_.exec("INSERT INTO public.notes (id, user_id, title) VALUES ($1::uuid, $2::uuid, 'Plan')", {note, a_});
  pg_.exec("INSERT INTO public.shares (resource_type, resource_id, owner_id, shared_with_user_id) "
           "VALUES ('note', $1::uuid, $2::uuid, $3::uuid)",
           {note, a_, b_});
  s.begin_as(b_);
  EXPECT_EQ(select_row(s, "profiles_public", a_),
            (json{{"id", a_}, {"email", "ada@example.org"}, {"full_name", nullptr}, {"avatar_url", nullptr}}));
  s.rollback();
  // Signed-out callers find nobody.
  for (const char* sql : {"SELECT email FROM public.profiles", "SELECT email FROM public.profiles_public"}) {
    s.begin_as("");
    EXPECT_THROW(s.exec(sql), SqlError) << sql;
    s.rollback();
  }
}

// profiles_public lists the caller and the people of every note or task they share or were
// shared: its owner and its recipients, including a recipient an admin passed it on to. Nobody
// else; and revoking the admin ends the share they passed on, so the circle goes with it.
TEST_F(SchemaProfiles, OthersAreListedOnlyWithinTheSharingCircle) {
  const std::string c = pg_.create_user("cyd@example.org"), d = pg_.create_user("dan@example.org");
  const std::string note = new_uuid(), own_note_of_d = new_uuid();
  pg_.exec("INSERT INTO public.notes (id, user_id, title) VALUES ($1::uuid, $2::uuid, 'Plan'), ($3::uuid, $4::uuid, 'Dan')",
           {note, a_, own_note_of_d, d});
  const std::string a_to_b = new_uuid();
  pg_.exec("INSERT INTO public.shares (id, resource_type, resource_id, owner_id, shared_with_user_id, permission) "
           "VALUES ($1::uuid, 'note', $2::uuid, $3::uuid, $4::uuid, 'admin'), "
           "(gen_random_uuid(), 'note', $2::uuid, $4::uuid, $5::uuid, 'read')",
           {a_to_b, note, a_, b_, c});
  auto listed = [&](const std::string& as) {
    PgSession s(pg_.conninfo());
    s.begin_as(as);
    auto r = s.exec("SELECT email FROM public.profiles_public ORDER BY email");
    s.rollback();
    std::vector<std::string> out;
    for (const auto& row : r.rows) out.push_back(row[0].value_or(""));
    return out;
  };
  const std::vector<std::string> circle{"ada@example.org", "bob@example.org", "cyd@example.org"};
  EXPECT_EQ(listed(a_), circle);
  EXPECT_EQ(listed(b_), circle);
  EXPECT_EQ(listed(c), circle);
  EXPECT_EQ(listed(d), std::vector<std::string>{"dan@example.org"});  // a stranger: only themselves
  // Revoking Bob ends the share he passed on: the three share nothing any more.
  pg_.exec("DELETE FROM public.shares WHERE id = $1::uuid", {a_to_b});
  EXPECT_EQ(listed(a_), std::vector<std::string>{"ada@example.org"});
  EXPECT_EQ(listed(b_), std::vector<std::string>{"bob@example.org"});
  EXPECT_EQ(listed(c), std::vector<std::string>{"cyd@example.org"});
}

// The share dialog's search: the start of an address (at least 3 characters, case ignored, its
// wildcards literal) or a whole one, at most 10 accounts; any signed-in user may search.
TEST_F(SchemaProfiles, SearchNeedsTheStartOfAnAddressAndAnswersFew) {
  for (const char* e : {"ann.lee@example.org", "ann.smith@example.org", "annex@example.net", "an_x@example.org"})
    pg_.create_user(e);
  for (int i = 0; i < 12; ++i) pg_.create_user("bulk" + std::to_string(100 + i) + "@example.org");
  struct Case {
    const char* query;
    std::vector<std::string> emails;  // in order
    const char* refused = nullptr;    // SQLSTATE
  } cases[] = {
      {"ann", {"ann.lee@example.org", "ann.smith@example.org", "annex@example.net"}},
      {"ANN.L", {"ann.lee@example.org"}},
      {"  ann.smith@example.org ", {"ann.smith@example.org"}},
      {"an_", {"an_x@example.org"}},
      {"%%%", {}},
      {"example.org", {}},
      {"an", {}, "22023"},
      {"  a  ", {}, "22023"},
      {"", {}, "22023"},
  };
  PgSession s(pg_.conninfo());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    s.begin_as(b_);
    try {
      auto r = s.exec("SELECT email FROM public.search_profiles($1)", {std::string(c.query)});
      std::vector<std::string> got;
      for (const auto& row : r.rows) got.push_back(row[0].value_or(""));
      EXPECT_FALSE(c.refused) << "accepted";
      EXPECT_EQ(got, c.emails);
    } catch (const SqlError& e) {
      EXPECT_EQ(e.sqlstate(), c.refused ? c.refused : "none") << e.what();
    }
    s.rollback();
  }
  s.begin_as(b_);
  EXPECT_EQ(s.scalar("SELECT count(*) FROM public.search_profiles('bulk')"), "10");
  auto row = s.exec("SELECT * FROM public.search_profiles('ann.lee@example.org')");
  ASSERT_EQ(row.rows.size(), 1u);
  EXPECT_EQ(row.columns, (std::vector<std::string>{"id", "email", "full_name"}));
  s.rollback();
  s.begin_as("");
  EXPECT_THROW(s.exec("SELECT * FROM public.search_profiles('ann')"), SqlError);
  s.rollback();
}

TEST_F(SchemaProfiles, OwnerUpdatesOrdinaryFieldsOthersNothing) {
  PgSession s(pg_.conninfo());
  s.begin_as(a_);
  EXPECT_EQ(s.exec("UPDATE public.profiles SET preferences = '{\"theme\":\"dark\"}', full_name = 'Ada', "
                   "ai_model_preference = 'claude-3-haiku', ai_fallback_enabled = false WHERE user_id = $1::uuid",
                   {a_})
                .affected,
            1);
  s.commit();
  json p = profile_as(a_, a_);
  EXPECT_EQ(p["preferences"]["theme"], "dark");
  EXPECT_EQ(p["ai_model_preference"], "claude-3-haiku");

  s.begin_as(b_);
  EXPECT_EQ(s.exec("UPDATE public.profiles SET full_name = 'Mallory' WHERE id = $1::uuid", {a_}).affected, 0);
  s.rollback();
  // Profiles go with their user, never through REST.
  s.begin_as(a_);
  EXPECT_THROW(s.exec("DELETE FROM public.profiles WHERE id = $1::uuid", {a_}), SqlError);
  s.rollback();
  EXPECT_EQ(profile_as(a_, a_)["full_name"], "Ada");
}

TEST_F(SchemaProfiles, ServerOnlyColumnsRefuseTheOwner) {
  pg_.exec("UPDATE public.profiles SET failed_login_count = 5, account_locked = true, "
           "last_failed_login_at = now() WHERE id = $1::uuid",
           {a_});
  struct Case {
    const char* change;
    bool allowed;
  } cases[] = {
      {"ai_credits = 1000", false},
      {"ai_credits = ai_credits - 1", false},
      {"account_locked = false", false},
      {"is_admin = true", false},
      {"failed_login_count = 7", false},
      {"last_failed_login_at = now() + interval '1 day'", false},
      // The server keeps the failure fields (a successful sign-in resets them there).
      {"failed_login_count = 0, last_failed_login_at = NULL", false},
      {"failed_login_count = 0", false},
      // The e-mail follows the account's address only.
      {"email = 'someone-else@example.org'", false},
      {"email = lower(email)", true},
      {"full_name = 'Ada L.'", true},
  };
  PgSession s(pg_.conninfo());
  for (const auto& c : cases) {
    s.begin_as(a_);
    try {
      s.exec(std::string("UPDATE public.profiles SET ") + c.change + " WHERE id = $1::uuid", {a_});
      EXPECT_TRUE(c.allowed) << c.change << " was accepted";
    } catch (const SqlError& e) {
      EXPECT_FALSE(c.allowed) << c.change << ": " << e.what();
      EXPECT_EQ(e.sqlstate(), "42501") << c.change;
    }
    s.rollback();
  }
  json p = profile_as(a_, a_);
  EXPECT_EQ(p["ai_credits"], 10);
  EXPECT_EQ(p["account_locked"], true);
  EXPECT_EQ(p["is_admin"], false);

  // The server (service role) may change them.
  s.begin_as_service();
  s.exec("UPDATE public.profiles SET ai_credits = 50, account_locked = false WHERE id = $1::uuid", {a_});
  s.commit();
  EXPECT_EQ(profile_as(a_, a_)["ai_credits"], 50);
}

TEST_F(SchemaProfiles, RecreatedProfileStartsFromTheDefaults) {
  // The layout inserts a profile when none is found; what it claims for itself is ignored.
  pg_.exec("DELETE FROM public.profiles WHERE id = $1::uuid", {a_});
  PgSession s(pg_.conninfo());
  s.begin_as(a_);
  insert_only(s, "profiles",
              {{"id", a_}, {"email", "ada@example.org"}, {"ai_credits", 100000}, {"is_admin", true},
               {"preferences", json::object()}});
  s.commit();
  json p = profile_as(a_, a_);
  EXPECT_EQ(p["ai_credits"], 10);
  EXPECT_EQ(p["is_admin"], false);

  // And nobody creates a profile for someone else.
  pg_.exec("DELETE FROM public.profiles WHERE id = $1::uuid", {b_});
  s.begin_as(a_);
  EXPECT_THROW(insert_only(s, "profiles", {{"id", b_}, {"email", "bob@example.org"}}), SqlError);
  s.rollback();
}

TEST_F(SchemaProfiles, ApiKeysAreStoredEncryptedAndNeverReadBack) {
  const std::string key = "sk-proj-THISISASECRETKEY1234567890";
  PgSession s(pg_.conninfo());
  s.begin_as(a_);
  s.exec("UPDATE public.profiles SET custom_api_key = $1, api_key_updated_at = now() WHERE id = $2::uuid",
         {key, a_});
  s.exec("UPDATE public.profiles SET anthropic_api_key = 'sk-ant-another' WHERE id = $1::uuid", {a_});
  s.commit();

  json p = profile_as(a_, a_);
  EXPECT_EQ(p["custom_api_key"], "********");  // set, but not the key
  EXPECT_EQ(p["anthropic_api_key"], "********");
  EXPECT_TRUE(p["google_api_key"].is_null());
  EXPECT_EQ(p.dump().find("sk-"), std::string::npos);

  // Nowhere in the database in the clear, and out of the users' reach.
  auto leaks = pg_.exec("SELECT count(*) FROM brindle_internal.profile_api_keys "
                        "WHERE position(convert_to($1, 'UTF8') IN key_encrypted) > 0",
                        {key});
  EXPECT_EQ(leaks.rows[0][0], "0");
  s.begin_as(a_);
  EXPECT_THROW(s.exec("SELECT * FROM brindle_internal.profile_api_keys"), SqlError);
  s.rollback();
  s.begin_as(a_);
  EXPECT_THROW(s.exec("SELECT brindle_internal.user_api_key($1::uuid, 'openai')", {a_}), SqlError);
  s.rollback();

  // The server gets it back.
  s.begin_as_service();
  EXPECT_EQ(s.scalar("SELECT brindle_internal.user_api_key($1::uuid, 'openai')", {a_}), key);
  s.rollback();

  // Writing the marker back (a whole-row update) keeps the key; emptying it removes it.
  s.begin_as(a_);
  s.exec("UPDATE public.profiles SET custom_api_key = '********', full_name = 'Ada' WHERE id = $1::uuid", {a_});
  s.commit();
  s.begin_as_service();
  EXPECT_EQ(s.scalar("SELECT brindle_internal.user_api_key($1::uuid, 'openai')", {a_}), key);
  s.rollback();
  s.begin_as(a_);
  s.exec("UPDATE public.profiles SET custom_api_key = '', api_key_updated_at = NULL WHERE id = $1::uuid", {a_});
  s.commit();
  EXPECT_TRUE(profile_as(a_, a_)["custom_api_key"].is_null());
  s.begin_as_service();
  EXPECT_EQ(s.scalar("SELECT brindle_internal.user_api_key($1::uuid, 'openai')", {a_}), std::nullopt);
  EXPECT_EQ(s.scalar("SELECT brindle_internal.user_api_key($1::uuid, 'anthropic')", {a_}), "sk-ant-another");
  s.rollback();
}

TEST_F(SchemaProfiles, EmailChangeFollowsIntoTheProfile) {
  pg_.exec("UPDATE auth.users SET email = 'ada.l@example.org' WHERE id = $1::uuid", {a_});
  EXPECT_EQ(profile_as(a_, a_)["email"], "ada.l@example.org");
  PgSession s(pg_.conninfo());
  s.begin_as(b_);
  EXPECT_EQ(s.scalar("SELECT email FROM public.search_profiles('ada.l@')"), "ada.l@example.org");
  s.rollback();
}

}  // namespace
