// The database functions: suspicious sign-ins, the sign-in lock kept for the gateway,
// template usage, audit clean-up, the administration functions (administrators only) and
// the AI bookkeeping used by the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/pg_cluster.h"
#include "support/rest_like.h"

using nlohmann::json;
using namespace brindle::testing;

namespace {

class SchemaFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    pg_.reset();
    a_ = pg_.create_user("a@example.org");
    b_ = pg_.create_user("b@example.org");
  }
  PgCluster& pg_ = PgCluster::shared();
  std::string a_, b_;
};

// Runs one statement as `user` ("" = anon, "service" = service role) and returns the
// first value, or the SQLSTATE prefixed with "error " when it fails.
std::string call_as(PgCluster& pg, const std::string& user, const std::string& sql, const SqlParams& params = {},
                    const std::string& extra_claims = "{}") {
  PgSession s(pg.conninfo());
  if (user == "service")
    s.begin_as_service();
  else
    s.begin_as(user, "", extra_claims);
  try {
    auto v = s.scalar(sql, params);
    s.commit();
    return v.value_or("NULL");
  } catch (const SqlError& e) {
    s.rollback();
    return "error " + e.sqlstate();
  }
}

TEST_F(SchemaFunctions, SuspiciousLoginFlagsNewDevicesAddressesAndFailures) {
  const std::string sql = "SELECT public.detect_suspicious_login($1::uuid, $2, $3)::text";
  // First sign-in ever: nothing to compare with.
  EXPECT_EQ(call_as(pg_, a_, sql, {a_, "203.0.113.1", "fp-laptop"}), "{}");
  // Same device and address: quiet.
  EXPECT_EQ(call_as(pg_, a_, sql, {a_, "203.0.113.1", "fp-laptop"}), "{}");
  // Another device from another address.
  EXPECT_EQ(call_as(pg_, a_, sql, {a_, "198.51.100.7", "fp-phone"}), "{new_device,new_ip_address}");
  // Now both are known.
  EXPECT_EQ(call_as(pg_, a_, sql, {a_, "198.51.100.7", "fp-phone"}), "{}");
  // An unknown fingerprint is not a device.
  EXPECT_EQ(call_as(pg_, a_, sql, {a_, "198.51.100.7", "unknown"}), "{}");

  // Three failed sign-ins within the hour.
  for (int i = 0; i < 3; ++i)
    pg_.exec("INSERT INTO public.login_history (user_id, email, status) VALUES ($1::uuid, 'a@example.org', 'failed')",
             {a_});
  EXPECT_EQ(call_as(pg_, a_, sql, {a_, "203.0.113.1", "fp-laptop"}), "{multiple_failed_attempts}");

  // A user asks only about themselves; a signed-out caller cannot ask at all.
  EXPECT_EQ(call_as(pg_, b_, sql, {a_, "203.0.113.1", "fp-laptop"}), "error 42501");
  EXPECT_EQ(call_as(pg_, "", sql, {a_, "203.0.113.1", "fp-laptop"}), "error 42501");
}

TEST_F(SchemaFunctions, SignInLockCountsFailuresAndOpensAgainOnSuccess) {
  auto failure = [&] {
    return *pg_.exec("SELECT brindle_internal.record_sign_in_failure($1::uuid, '203.0.113.5', 'curl')::text", {a_})
                .rows[0][0];
  };
  auto locked = [&] {
    return *pg_.exec("SELECT brindle_internal.sign_in_locked($1::uuid)::text", {a_}).rows[0][0];
  };
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(failure(), "false") << "attempt " << i;
  EXPECT_EQ(locked(), "false");
  EXPECT_EQ(failure(), "true");  // the fifth locks
  EXPECT_EQ(locked(), "true");
  EXPECT_EQ(failure(), "true");
  auto events = pg_.exec("SELECT count(*) FROM public.security_events WHERE user_id = $1::uuid AND "
                         "event_type = 'account_locked'",
                         {a_});
  EXPECT_EQ(events.rows[0][0], "2");  // the fifth and the sixth
  EXPECT_EQ(pg_.exec("SELECT count(*) FROM public.login_history WHERE status = 'failed'").rows[0][0], "6");
  // A locked profile cannot be opened by the user clearing its fields: the lock is the window.
  EXPECT_EQ(call_as(pg_, a_, "UPDATE public.profiles SET failed_login_count = 0 WHERE id = $1::uuid", {a_}), "error 42501");
  EXPECT_EQ(locked(), "true");

  // Failures count for 15 minutes: once they have aged out the lock lapses, and one more failure
  // does not bring it back (it takes five within a window).
  pg_.exec("UPDATE brindle_internal.sign_in_failures SET failed_at = failed_at - interval '16 minutes'");
  EXPECT_EQ(locked(), "false");
  EXPECT_EQ(failure(), "false");
  EXPECT_EQ(locked(), "false");
  EXPECT_EQ(pg_.exec("SELECT failed_login_count FROM public.profiles WHERE id = $1::uuid", {a_}).rows[0][0], "1");
  pg_.exec("SELECT brindle_internal.record_sign_in_success($1::uuid, NULL, NULL)", {a_});
  auto p = pg_.exec("SELECT failed_login_count, account_locked FROM public.profiles WHERE id = $1::uuid", {a_});
  EXPECT_EQ(p.at(0, "failed_login_count"), "0");
  EXPECT_EQ(p.at(0, "account_locked"), "f");
  EXPECT_EQ(pg_.exec("SELECT count(*) FROM public.user_activities WHERE activity_type = 'login'").rows[0][0], "1");
  EXPECT_NE(pg_.exec("SELECT last_sign_in_at FROM auth.users WHERE id = $1::uuid", {a_}).rows[0][0], std::nullopt);

  // Users cannot call these.
  EXPECT_EQ(call_as(pg_, a_, "SELECT brindle_internal.record_sign_in_success($1::uuid)", {a_}), "error 42501");
  EXPECT_EQ(call_as(pg_, a_, "SELECT brindle_internal.sign_in_locked($1::uuid)", {a_}), "error 42501");
}

TEST_F(SchemaFunctions, TemplateUsageCountsVisibleTemplatesOnly) {
  PgSession s(pg_.conninfo());
  const std::string mine = new_uuid(), public_tpl = new_uuid(), private_tpl = new_uuid();
  s.begin_as(a_);
  insert_only(s, "project_templates", {{"id", mine}, {"user_id", a_}, {"name", "Mine"}});
  s.commit();
  s.begin_as(b_);
  insert_only(s, "project_templates", {{"id", public_tpl}, {"user_id", b_}, {"name", "Shared"}, {"is_public", true}});
  insert_only(s, "project_templates", {{"id", private_tpl}, {"user_id", b_}, {"name", "Hidden"}});
  s.commit();

  const std::string sql = "SELECT public.increment_template_usage($1::uuid)";
  EXPECT_EQ(call_as(pg_, a_, sql, {mine}), "1");
  EXPECT_EQ(call_as(pg_, a_, sql, {mine}), "2");
  EXPECT_EQ(call_as(pg_, a_, sql, {public_tpl}), "1");
  EXPECT_EQ(call_as(pg_, a_, sql, {private_tpl}), "NULL");
  EXPECT_EQ(pg_.exec("SELECT usage_count FROM public.project_templates WHERE id = $1::uuid", {private_tpl}).rows[0][0],
            "0");

  // A client writing its whole template back cannot set the counters or make it official.
  s.begin_as(a_);
  upsert_record(s, "project_templates",
                {{"id", mine}, {"user_id", a_}, {"name", "Mine v2"}, {"usage_count", 999}, {"is_predefined", true}});
  s.commit();
  auto row = pg_.exec("SELECT name, usage_count, is_predefined FROM public.project_templates WHERE id = $1::uuid", {mine});
  EXPECT_EQ(row.at(0, "name"), "Mine v2");
  EXPECT_EQ(row.at(0, "usage_count"), "2");
  EXPECT_EQ(row.at(0, "is_predefined"), "f");

  // Favourites count on templates the user can see.
  s.begin_as(a_);
  insert_only(s, "template_favorites", {{"id", new_uuid()}, {"user_id", a_}, {"template_id", public_tpl}});
  insert_only(s, "template_favorites", {{"id", new_uuid()}, {"user_id", a_}, {"template_id", private_tpl}});
  s.commit();
  EXPECT_EQ(pg_.exec("SELECT favorite_count FROM public.project_templates WHERE id = $1::uuid", {public_tpl}).rows[0][0],
            "1");
  EXPECT_EQ(pg_.exec("SELECT favorite_count FROM public.project_templates WHERE id = $1::uuid", {private_tpl}).rows[0][0],
            "0");
}

TEST_F(SchemaFunctions, TagUsageCountFollowsTheOwnersLinks) {
  PgSession s(pg_.conninfo());
  const std::string tag = new_uuid();
  s.begin_as(a_);
  insert_only(s, "tags", {{"id", tag}, {"user_id", a_}, {"name", "urgent"}, {"usage_count", 50}});
  insert_only(s, "task_tags", {{"task_id", new_uuid()}, {"tag_id", tag}});
  insert_only(s, "note_tags", {{"note_id", new_uuid()}, {"tag_id", tag}});
  s.commit();
  s.begin_as(b_);  // another user's link to A's tag id counts for nothing
  insert_only(s, "task_tags", {{"task_id", new_uuid()}, {"tag_id", tag}});
  s.commit();
  EXPECT_EQ(pg_.exec("SELECT usage_count FROM public.tags WHERE id = $1::uuid", {tag}).rows[0][0], "2");
  s.begin_as(a_);
  s.exec("DELETE FROM public.note_tags");
  s.commit();
  EXPECT_EQ(pg_.exec("SELECT usage_count FROM public.tags WHERE id = $1::uuid", {tag}).rows[0][0], "1");
}

TEST_F(SchemaFunctions, AdministrationFunctionsAreForAdministratorsOnly) {
  const std::vector<std::string> calls = {
      "SELECT count(*) FROM public.get_slow_queries(50)",
      "SELECT public.get_slow_queries_available()::text",
      "SELECT count(*) FROM public.get_table_sizes()",
      "SELECT count(*) FROM public.get_missing_indexes()",
      "SELECT public.refresh_all_materialized_views()::text",
      "SELECT count(*) FROM public.cleanup_old_soft_deleted()",
      "SELECT public.cleanup_old_audit_logs()",
  };
  for (const auto& sql : calls) {
    EXPECT_EQ(call_as(pg_, a_, sql), "error 42501") << sql;
    EXPECT_EQ(call_as(pg_, "", sql), "error 42501") << sql;
    EXPECT_THAT(call_as(pg_, a_, sql, {}, R"({"app_metadata": {"role": "admin"}})"), ::testing::Not(::testing::StartsWith("error")))
        << sql;
    EXPECT_THAT(call_as(pg_, "service", sql), ::testing::Not(::testing::StartsWith("error"))) << sql;
  }
  // The profile flag, which only the server sets, makes an administrator too.
  pg_.exec("UPDATE public.profiles SET is_admin = true WHERE id = $1::uuid", {b_});
  EXPECT_THAT(call_as(pg_, b_, calls[1]), ::testing::Not(::testing::StartsWith("error")));
}

TEST_F(SchemaFunctions, AdministrationFunctionsReportAndClean) {
  PgSession s(pg_.conninfo());
  s.begin_as(a_);
  for (int i = 0; i < 3; ++i) insert_only(s, "folders", {{"id", new_uuid()}, {"user_id", a_}, {"name", "f"}});
  s.commit();
  pg_.exec("UPDATE public.folders SET deleted_at = now() - interval '40 days' WHERE name = 'f'");
  pg_.exec("INSERT INTO public.folders (user_id, name, deleted_at) VALUES ($1::uuid, 'recent', now())", {a_});
  pg_.exec("INSERT INTO public.audit_logs (user_id, action, entity_type, created_at) VALUES "
           "($1::uuid, 'create', 'task', now() - interval '100 days'), ($1::uuid, 'create', 'task', now())",
           {a_});

  const std::string admin = R"({"app_metadata": {"role": "admin"}})";
  s.begin_as(a_, "", admin);
  auto cleaned = s.exec("SELECT table_name, deleted_count FROM public.cleanup_old_soft_deleted()");
  auto sizes = s.exec("SELECT table_name, total_size, row_count FROM public.get_table_sizes()");
  auto audit = s.scalar("SELECT public.cleanup_old_audit_logs(90)");
  s.commit();
  long total = 0;
  for (auto& row : cleaned.rows) {
    total += std::stol(*row[1]);
    if (*row[0] == "folders") EXPECT_EQ(*row[1], "3");
  }
  EXPECT_EQ(total, 3);
  EXPECT_EQ(pg_.exec("SELECT count(*) FROM public.folders").rows[0][0], "1");
  EXPECT_EQ(audit, "1");
  bool saw_tasks = false;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (sizes.at(i, "table_name") == "tasks") saw_tasks = true;
    EXPECT_TRUE(sizes.at(i, "total_size").has_value());
  }
  EXPECT_TRUE(saw_tasks);
}

// The slow-query report reads pg_stat_statements (preloaded by the test clusters). Without the
// extension the administrator gets an empty report and is told the statistics are off, never an error.
TEST_F(SchemaFunctions, SlowQueriesWithAndWithoutStatementStatistics) {
  pg_.exec("UPDATE public.profiles SET is_admin = true WHERE id = $1::uuid", {b_});
  const std::string available = "SELECT public.get_slow_queries_available()::text";
  const std::string slow = "SELECT string_agg(query, ' | ') FROM public.get_slow_queries(50)";
  EXPECT_EQ(call_as(pg_, a_, available), "error 42501");
  EXPECT_EQ(call_as(pg_, a_, slow), "error 42501");

  pg_.exec("SELECT pg_sleep(0.08)");
  EXPECT_EQ(call_as(pg_, b_, available), "true");
  EXPECT_THAT(call_as(pg_, b_, slow), ::testing::HasSubstr("pg_sleep"));
  EXPECT_EQ(call_as(pg_, b_, "SELECT count(*) FROM public.get_slow_queries(1000000)"), "0");

  pg_.exec("DROP EXTENSION pg_stat_statements");
  const std::string after_available = call_as(pg_, b_, available);
  const std::string after_slow = call_as(pg_, b_, "SELECT count(*) FROM public.get_slow_queries(50)");
  pg_.exec("CREATE EXTENSION pg_stat_statements WITH SCHEMA extensions");
  EXPECT_EQ(after_available, "false");
  EXPECT_EQ(after_slow, "0");
}

TEST_F(SchemaFunctions, AiBookkeepingForTheServer) {
  // Credits: taken one at a time, never below zero.
  pg_.exec("UPDATE public.profiles SET ai_credits = 2 WHERE id = $1::uuid", {a_});
  const std::string take = "SELECT brindle_internal.consume_ai_credit($1::uuid)";
  EXPECT_EQ(call_as(pg_, "service", take, {a_}), "1");
  EXPECT_EQ(call_as(pg_, "service", take, {a_}), "0");
  EXPECT_EQ(call_as(pg_, "service", take, {a_}), "NULL");
  EXPECT_EQ(call_as(pg_, a_, take, {a_}), "error 42501");

  // Usage statistics.
  pg_.exec("INSERT INTO public.ai_cost_tracking (user_id, operation, tokens_used, from_cache, created_at) VALUES "
           "($1::uuid, 'note-command', 100, false, now()), ($1::uuid, 'note-command', 0, true, now()), "
           "($1::uuid, 'note-command', 50, false, now() - interval '40 days'), "
           "($2::uuid, 'note-command', 7, false, now())",
           {a_, b_});
  auto stats = pg_.exec("SELECT * FROM brindle_internal.ai_usage_stats($1::uuid)", {a_});
  EXPECT_EQ(stats.at(0, "tokens_used"), "100");
  EXPECT_EQ(stats.at(0, "cache_hits"), "1");
  EXPECT_EQ(stats.at(0, "daily_used"), "2");
  EXPECT_EQ(stats.at(0, "daily_limit"), "20");

  // Embeddings: the queue fills with what lacks one, similarity search finds the nearest.
  PgSession s(pg_.conninfo());
  const std::string n1 = new_uuid(), n2 = new_uuid(), t1 = new_uuid();
  s.begin_as(a_);
  insert_only(s, "notes", {{"id", n1}, {"user_id", a_}, {"title", "cats"}});
  insert_only(s, "notes", {{"id", n2}, {"user_id", a_}, {"title", "dogs"}});
  insert_only(s, "tasks", {{"id", t1}, {"user_id", a_}, {"title", "feed the cat"}});
  s.commit();
  pg_.exec("INSERT INTO public.embeddings (user_id, resource_type, resource_id, embedding) VALUES "
           "($1::uuid, 'note', $2::uuid, '{1,0,0}'), ($1::uuid, 'task', $3::uuid, '{0.9,0.1,0}')",
           {a_, n1, t1});
  EXPECT_EQ(pg_.exec("SELECT brindle_internal.queue_missing_embeddings($1::uuid)", {a_}).rows[0][0], "1");
  EXPECT_EQ(pg_.exec("SELECT brindle_internal.queue_missing_embeddings($1::uuid)", {a_}).rows[0][0], "0");
  auto es = pg_.exec("SELECT * FROM brindle_internal.embedding_stats($1::uuid)", {a_});
  EXPECT_EQ(es.at(0, "total_notes"), "2");
  EXPECT_EQ(es.at(0, "notes_with_embeddings"), "1");
  EXPECT_EQ(es.at(0, "tasks_with_embeddings"), "1");
  EXPECT_EQ(es.at(0, "pending_queue"), "1");

  auto matches = pg_.exec("SELECT resource_type, resource_id::text, round(similarity::numeric, 3)::text AS sim "
                          "FROM brindle_internal.match_embeddings($1::uuid, '{1,0,0}', 0.5, 20, 'both')",
                          {a_});
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches.at(0, "resource_id"), n1);
  EXPECT_EQ(matches.at(0, "sim"), "1.000");
  EXPECT_EQ(matches.at(1, "resource_id"), t1);
  EXPECT_EQ(pg_.exec("SELECT count(*) FROM brindle_internal.match_embeddings($1::uuid, '{1,0,0}', 0.5, 20, 'note')",
                     {a_})
                .rows[0][0],
            "1");
  // Another user's query finds none of A's items.
  EXPECT_EQ(pg_.exec("SELECT count(*) FROM brindle_internal.match_embeddings($1::uuid, '{1,0,0}', 0, 20, 'both')",
                     {b_})
                .rows[0][0],
            "0");
}

TEST_F(SchemaFunctions, AiCallAllowanceIsASlidingMinutePerUser) {
  // Each step takes (or is refused) one call at a time given in seconds after t0; refused calls
  // are not counted.
  struct Step {
    const char* who;  // "a", "b" or "ghost" (no such account)
    int per_minute;
    int at;
    bool allowed;
  };
  const Step steps[] = {
      {"a", 2, 0, true},   {"a", 2, 10, true},  {"a", 2, 20, false},  // the third call within a minute
      {"b", 2, 20, true},                                             // another user has their own count
      {"a", 2, 59, false},                                            // the window still holds both
      {"a", 2, 61, true},                                             // the first call left the window
      {"a", 2, 62, false},  {"a", 3, 62, true},                       // a larger allowance counts the same calls
      {"a", 0, 62, true},   {"a", -1, 62, true},                      // no limit configured
      {"ghost", 5, 0, false},                                         // an account that does not exist
  };
  const std::string ghost = "00000000-0000-4000-8000-000000000000";
  for (const auto& st : steps) {
    std::string user = std::string(st.who) == "a" ? a_ : std::string(st.who) == "b" ? b_ : ghost;
    auto got = pg_.exec("SELECT brindle_internal.take_ai_call($1::uuid, $2::int, "
                        "'2030-01-01T00:00:00Z'::timestamptz + make_interval(secs => $3::int))::text",
                        {user, std::to_string(st.per_minute), std::to_string(st.at)});
    EXPECT_EQ(got.rows[0][0], st.allowed ? "true" : "false") << st.who << " at +" << st.at << "s, limit " << st.per_minute;
  }
  // Only the times inside the window stay stored.
  EXPECT_EQ(pg_.exec("SELECT cardinality(calls)::text FROM brindle_internal.ai_call_windows WHERE user_id = $1::uuid",
                     {a_}).rows[0][0],
            "3");
  // Users cannot count (or reset) anyone's calls themselves.
  EXPECT_EQ(call_as(pg_, a_, "SELECT brindle_internal.take_ai_call($1::uuid, 30)::text", {a_}), "error 42501");
  EXPECT_EQ(call_as(pg_, a_, "SELECT count(*)::text FROM brindle_internal.ai_call_windows"), "error 42501");
}

}  // namespace
