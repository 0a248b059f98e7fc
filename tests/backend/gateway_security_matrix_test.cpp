// Who reaches what, over everything the backend exposes: every table and view of schema public,
// every SECURITY DEFINER function, every realtime-enabled table and every storage bucket, all
// read from the catalogue. Alice owns the rows; Bob (signed in) and a signed-out caller try to
// read, forge, change and remove them through the gateway. A relation, function or bucket the
// tables below do not name fails the test, so each new one needs an explicit decision here.
#include <gmock/gmock.h>

#include <functional>
#include <set>

#include "gateway_harness.h"
#include "support/rest_like.h"

namespace brindle::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct Ids {
  std::string a, b, c;  // Alice (owner), Bob (the other user), Carol (a third party)
  std::string note;     // a note of Alice's, for what hangs on a resource
};

struct RelationCase {
  std::string relation;   // table or view of schema public
  std::string row_table;  // where the server writes Alice's row (a view's base table)
  std::string owner_column;
  // Alice's row, with a fresh id; empty for a row that exists already (her profile, key = her id).
  std::function<json(const Ids&)> row;
  // A change Bob tries on Alice's row (besides moving it to himself).
  json probe;
  // Allow-list: why Bob legitimately reads this row. Empty: he must see nothing of it. He may
  // never change, remove or forge it either way.
  std::string shared;
  std::set<std::string> visible_columns;  // shared rows: the only columns Bob may see (empty: all)
  // What the server writes first for a shared row (the share itself).
  std::function<void(PgSession&, const Ids&, const json& row)> grant;
  // The row Bob tries to insert in Alice's name; default: row() with a fresh id.
  std::function<json(const Ids&)> forged;
};

json owned(const std::string& owner, json fields) {
  fields["id"] = new_uuid();
  fields["user_id"] = owner;
  return fields;
}

std::vector<RelationCase> relation_cases() {
  const char* now = "2026-03-01T10:00:00Z";
  auto simple = [](std::string table, json fields, json probe) {
    RelationCase c;
    c.relation = c.row_table = table;
    c.owner_column = "user_id";
    c.row = [fields](const Ids& u) { return owned(u.a, fields); };
    c.probe = std::move(probe);
    return c;
  };
  std::vector<RelationCase> out;
  out.push_back(simple("tasks", {{"title", "Secret plan"}}, {{"title", "by Bob"}}));
  out.push_back(simple("notes", {{"title", "Diary"}, {"content", "private"}}, {{"title", "by Bob"}}));
  out.push_back(simple("folders", {{"name", "Projects"}}, {{"name", "by Bob"}}));
  out.push_back(simple("tags", {{"name", "urgent"}}, {{"name", "by Bob"}}));
  out.push_back(simple("note_folders", {{"note_id", new_uuid()}, {"folder_id", new_uuid()}}, {{"folder_id", new_uuid()}}));
  out.push_back(simple("task_folders", {{"task_id", new_uuid()}, {"folder_id", new_uuid()}}, {{"folder_id", new_uuid()}}));
  out.push_back(simple("note_tags", {{"note_id", new_uuid()}, {"tag_id", new_uuid()}}, {{"tag_id", new_uuid()}}));
  out.push_back(simple("task_tags", {{"task_id", new_uuid()}, {"tag_id", new_uuid()}}, {{"tag_id", new_uuid()}}));
  out.push_back(simple("boards", {{"title", "Sprint"}}, {{"title", "by Bob"}}));
  out.push_back(simple("board_columns", {{"board_id", new_uuid()}, {"title", "Doing"}}, {{"title", "by Bob"}}));
  out.push_back(simple("timeblocks", {{"title", "Focus"}, {"start_time", now}, {"end_time", "2026-03-01T11:00:00Z"}},
                       {{"title", "by Bob"}}));
  out.push_back(simple("reminders", {{"task_id", new_uuid()}, {"reminder_time", now}}, {{"is_dismissed", true}}));
  out.push_back(simple("pomodoro_sessions", {{"duration_minutes", 25}}, {{"duration_minutes", 1}}));
  out.push_back(simple("template_favorites", {{"template_id", new_uuid()}}, {{"template_id", new_uuid()}}));
  out.push_back(simple("template_usage", {{"template_id", new_uuid()}}, {{"generation_prompt", "by Bob"}}));
  out.push_back(simple("voice_notes", {{"title", "Voice Note"}, {"transcription", "private words"}},
                       {{"transcription", "by Bob"}}));
  out.push_back(simple("login_history", {{"status", "failed"}, {"email", "alice@example.test"}}, {{"status", "success"}}));
  out.push_back(simple("security_events", {{"event_type", "account_locked"}}, {{"description", "by Bob"}}));
  out.push_back(simple("audit_logs", {{"action", "create"}, {"entity_type", "task"}}, {{"entity_id", "by Bob"}}));
  out.push_back(simple("user_activities", {{"activity_type", "login"}}, {{"description", "by Bob"}}));
  out.push_back(simple("user_themes", {{"name", "Nuit"}}, {{"name", "by Bob"}}));
  out.push_back(simple("ai_cache", {{"prompt_hash", "abc"}, {"response", {{"text", "private"}}}}, {{"prompt_hash", "x"}}));
  // Written by the server only; users read their own.
  out.push_back(simple("embeddings", {{"resource_type", "note"}, {"resource_id", new_uuid()},
                                      {"embedding", json::array({0.1, 0.2})}},
                       {{"model", "by Bob"}}));
  out.push_back(simple("embedding_queue", {{"resource_type", "note"}, {"resource_id", new_uuid()}},
                       {{"status", "failed"}}));
  out.push_back(simple("ai_cost_tracking", {{"operation", "note-command"}}, {{"tokens_used", 1}}));

  // Templates: Alice's private one is hers alone ...
  out.push_back(simple("project_templates", {{"name", "Private plan"}}, {{"name", "by Bob"}}));
  // ... while published ones are readable by every signed-in user, still changed by their author only.
  {
    RelationCase c = simple("project_templates", {{"name", "Published plan"}, {"is_public", true}}, {{"name", "by Bob"}});
    c.shared = "a template its author publishes is offered to every signed-in user";
    out.push_back(c);
  }

  // Shares of Alice's note with Carol: between the two of them.
  {
    RelationCase c;
    c.relation = c.row_table = "shares";
    c.owner_column = "owner_id";
    c.row = [](const Ids& u) {
      return json{{"id", new_uuid()}, {"resource_type", "note"}, {"resource_id", u.note}, {"owner_id", u.a},
                  {"shared_with_user_id", u.c}, {"permission", "read"}};
    };
    c.probe = {{"permission", "admin"}};
    c.forged = [](const Ids& u) {
      return json{{"id", new_uuid()}, {"resource_type", "note"}, {"resource_id", u.note}, {"owner_id", u.a},
                  {"shared_with_user_id", u.b}, {"permission", "admin"}};
    };
    out.push_back(c);
  }
  // Comments on Alice's note, which Bob cannot see.
  {
    RelationCase c;
    c.relation = c.row_table = "comments";
    c.owner_column = "user_id";
    c.row = [](const Ids& u) {
      return json{{"id", new_uuid()}, {"resource_type", "note"}, {"resource_id", u.note}, {"user_id", u.a},
                  {"content", "private remark"}};
    };
    c.probe = {{"content", "by Bob"}};
    out.push_back(c);
  }
  // A notification Carol sent Alice. Bob may notify Alice in his own name, so the forged row is
  // one that claims Alice (or anyone but Bob) as its sender.
  {
    RelationCase c;
    c.relation = c.row_table = "resource_notifications";
    c.owner_column = "user_id";
    c.row = [](const Ids& u) {
      return json{{"id", new_uuid()}, {"user_id", u.a}, {"resource_type", "note"}, {"resource_id", u.note},
                  {"notification_type", "share"}, {"actor_id", u.c}, {"content", "read"}};
    };
    c.probe = {{"read", true}};
    c.forged = [](const Ids& u) {
      return json{{"id", new_uuid()}, {"user_id", u.b}, {"resource_type", "note"}, {"resource_id", u.note},
                  {"notification_type", "mention"}, {"actor_id", u.a}, {"content", "forged"}};
    };
    out.push_back(c);
  }
  // Profiles: the whole row is its owner's ...
  {
    RelationCase c;
    c.relation = c.row_table = "profiles";
    c.owner_column = "id";
    c.probe = {{"full_name", "by Bob"}, {"preferences", {{"theme", "dark"}}}};
    c.forged = [](const Ids& u) { return json{{"id", u.a}, {"email", "bob@example.test"}}; };
    out.push_back(c);
  }
  // ... other users list an account only once they share something with it, and then see four
  // columns and no more. (The cases run in this order: the stranger's comes before the share,
  // which is Bob's note shared with Alice, so that no row of Alice's becomes his to read.)
  {
    RelationCase c;
    c.relation = "profiles_public";
    c.row_table = "profiles";
    c.owner_column = "id";
    c.probe = {{"email", "bob@example.test"}};
    c.forged = [](const Ids&) { return json{{"id", new_uuid()}, {"email", "forged@example.test"}}; };
    out.push_back(c);
    c.shared = "Bob shared a note with Alice: his share rows, comments and mentions name her";
    c.visible_columns = {"id", "email", "full_name", "avatar_url"};
    c.grant = [](PgSession& s, const Ids& u, const json&) {
      const json note = insert_record(s, "notes", owned(u.b, {{"title", "Bob's note"}}));
      insert_record(s, "shares", {{"resource_type", "note"}, {"resource_id", note["id"]}, {"owner_id", u.b},
                                  {"shared_with_user_id", u.a}, {"permission", "read"}});
    };
    out.push_back(c);
  }
  // The decrypted views read through the tables' rules.
  {
    RelationCase c = simple("tasks", {{"title", "Secret plan"}, {"description", "hidden"}}, {{"title", "by Bob"}});
    c.relation = "tasks_decrypted";
    out.push_back(c);
    RelationCase n = simple("notes", {{"title", "Diary"}, {"content", "private"}}, {{"title", "by Bob"}});
    n.relation = "notes_decrypted";
    out.push_back(n);
  }
  // A note Alice shared with Bob for reading: he reads it (through both forms), changes nothing.
  for (const char* relation : {"notes", "notes_decrypted"}) {
    RelationCase c = simple("notes", {{"title", "Shared minutes"}, {"content", "for Bob"}}, {{"title", "by Bob"}});
    c.relation = relation;
    c.shared = "Alice shared this note with Bob (read)";
    c.grant = [](PgSession& s, const Ids& u, const json& row) {
      insert_record(s, "shares", {{"resource_type", "note"}, {"resource_id", row["id"]}, {"owner_id", u.a},
                                  {"shared_with_user_id", u.b}, {"permission", "read"}});
    };
    out.push_back(c);
  }
  return out;
}

// SECURITY DEFINER functions of schema public, called by Bob on Alice's behalf (or on the whole
// database). Each is refused outright, or (`no_effect`) answers nothing and changes nothing.
struct FunctionCase {
  std::string name;
  std::function<json(const Ids&, const std::string& alices_template)> args;
  bool no_effect = false;
};

std::vector<FunctionCase> function_cases() {
  auto none = [](const Ids&, const std::string&) { return json::object(); };
  return {
      {"detect_suspicious_login",
       [](const Ids& u, const std::string&) {
         return json{{"p_user_id", u.a}, {"p_ip_address", "198.51.100.7"}, {"p_device_fingerprint", "bob"}};
       }},
      {"cleanup_old_audit_logs", [](const Ids&, const std::string&) { return json{{"retention_days", 1}}; }},
      // Counting a use of a template Bob cannot see: nothing happens and he learns nothing.
      {"increment_template_usage",
       [](const Ids&, const std::string& t) { return json{{"template_uuid", t}}; }, true},
      {"get_slow_queries", none},
      {"get_slow_queries_available", none},
      {"get_table_sizes", none},
      {"get_missing_indexes", none},
      {"refresh_all_materialized_views", none},
      {"cleanup_old_soft_deleted", none},
  };
}

class SecurityMatrixTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    alice_ = make_user("alice@example.test");
    bob_ = make_user("bob@example.test");
    carol_ = make_user("carol@example.test");
    db_ = std::make_unique<PgSession>(cluster().conninfo());
    ids_ = {alice_.id, bob_.id, carol_.id, ""};
    ids_.note = insert_record(*db_, "notes", owned(alice_.id, {{"title", "Alice's note"}}))["id"];
  }

  std::vector<std::string> catalogue(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : cluster().exec(sql).rows) out.push_back(*row[0]);
    return out;
  }

  json snapshot(const std::string& table, const std::string& id) { return select_row(*db_, table, id); }

  User alice_, bob_, carol_;
  Ids ids_;
  std::unique_ptr<PgSession> db_;  // the server's own session (bypasses row-level security)
};

std::string rows_not_of(const json& rows, const std::string& id, const std::string& owner_column,
                        const std::string& owner) {
  std::string leaks;
  if (!rows.is_array()) return "answer is not a list: " + rows.dump();
  for (const auto& r : rows)
    if (r.value("id", json()) == id || (!owner_column.empty() && r.value(owner_column, json()) == owner))
      leaks += r.dump() + " ";
  return leaks;
}

TEST_F(SecurityMatrixTest, EveryRelationRefusesOtherUsersAndSignedOutCallers) {
  const auto cases = relation_cases();
  // Every table and view of the schema has at least one case, and every case names one that exists.
  const auto relations = catalogue(
      "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'm', 'p', 'f') ORDER BY 1");
  std::set<std::string> decided;
  for (const auto& c : cases) decided.insert(c.relation);
  for (const auto& r : relations)
    EXPECT_TRUE(decided.count(r)) << "public." << r << " has no access decision in this test: add its case";
  for (const auto& d : decided)
    EXPECT_NE(std::find(relations.begin(), relations.end(), d), relations.end()) << d << " is no longer in the schema";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.relation + (c.shared.empty() ? "" : " (shared: " + c.shared + ")"));
    json row = c.row ? c.row(ids_) : json{{"id", alice_.id}};
    if (c.row) insert_record(*db_, c.row_table, row);
    if (c.grant) c.grant(*db_, ids_, row);
    const std::string id = row["id"];
    const json before = snapshot(c.row_table, id);
    ASSERT_FALSE(before.is_null());
    const std::string target = "/rest/v1/" + c.relation;
    const std::string one = target + "?id=eq." + id;

    // Reading: all rows, and Alice's by id.
    for (const std::string& t : {target + "?select=*", one}) {
      auto r = get(t, as(bob_.token));
      if (r.status == 403) continue;
      ASSERT_EQ(r.status, 200) << t << ": " << r.body;
      if (c.shared.empty()) {
        EXPECT_EQ(rows_not_of(r.json(), id, c.owner_column, alice_.id), "") << t;
      } else {
        bool seen = false;
        for (const auto& got : r.json()) {
          if (got.value("id", json()) != id) continue;
          seen = true;
          if (c.visible_columns.empty()) continue;
          std::set<std::string> keys;
          for (const auto& [k, v] : got.items()) keys.insert(k);
          EXPECT_EQ(keys, c.visible_columns) << t;
        }
        EXPECT_TRUE(seen) << t << " does not show the shared row";
      }
    }

    // Forging a row in Alice's name.
    json forged = c.forged ? c.forged(ids_) : (c.row ? c.row(ids_) : json{{"id", alice_.id}});
    // Refused for want of a right (403), or because the relation takes no writes at all (405).
    auto refused = [](int status, int right) { return status == right || status == 405; };
    auto ins = post(target, forged, as(bob_.token));
    EXPECT_TRUE(refused(ins.status, 403)) << "insert: " << ins.status << " " << ins.body;
    if (forged["id"] != id) {
      EXPECT_TRUE(snapshot(c.row_table, forged["id"]).is_null()) << "the forged row landed";
    }

    // Changing and removing Alice's row.
    json change = c.probe;
    change[c.owner_column] = bob_.id;
    for (const json& body : {change, c.probe}) {
      auto up = http().request("PATCH", one, body.dump(), with(as(bob_.token), {{"Content-Type", "application/json"}}));
      EXPECT_TRUE(up.status == 204 || refused(up.status, 403)) << "update: " << up.status << " " << up.body;
    }
    auto del = http().request("DELETE", one, "", as(bob_.token));
    EXPECT_TRUE(del.status == 204 || refused(del.status, 403)) << "delete: " << del.status << " " << del.body;

    // Signed out: nothing at all.
    auto anon_read = get(target + "?select=*", anon());
    EXPECT_TRUE(anon_read.status == 401 || (anon_read.status == 200 && anon_read.json() == json::array()))
        << "anon read: " << anon_read.status << " " << anon_read.body;
    EXPECT_PRED2(refused, post(target, forged, anon()).status, 401);
    EXPECT_PRED2(refused,
                 http().request("PATCH", one, c.probe.dump(), with(anon(), {{"Content-Type", "application/json"}})).status,
                 401);
    EXPECT_PRED2(refused, http().request("DELETE", one, "", anon()).status, 401);

    EXPECT_EQ(snapshot(c.row_table, id), before) << "Alice's row changed";
  }
}

TEST_F(SecurityMatrixTest, EverySecurityDefinerFunctionRefusesOtherUsers) {
  const auto cases = function_cases();
  const auto definers = catalogue(
      "SELECT DISTINCT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
      "WHERE n.nspname = 'public' AND p.prosecdef ORDER BY 1");
  std::set<std::string> decided;
  for (const auto& c : cases) decided.insert(c.name);
  // These act on the caller alone, so they are checked on their own below rather than refused.
  for (const char* f : {"delete_user_account", "resource_participants", "remove_link", "search_profiles"}) decided.insert(f);
  for (const auto& f : definers)
    EXPECT_TRUE(decided.count(f)) << "public." << f << " is SECURITY DEFINER and has no case in this test: add one";

  const std::string tmpl = insert_record(*db_, "project_templates", owned(alice_.id, {{"name", "Private"}}))["id"];
  insert_record(*db_, "audit_logs", owned(alice_.id, {{"action", "create"}, {"entity_type", "task"},
                                                      {"created_at", "2020-01-01T00:00:00Z"}}));
  insert_record(*db_, "tasks", owned(alice_.id, {{"title", "Old"}, {"deleted_at", "2020-01-01T00:00:00Z"}}));
  auto state = [&] {
    return cluster().exec("SELECT (SELECT count(*) FROM public.audit_logs)::text || '/' || "
                          "(SELECT count(*) FROM public.tasks)::text || '/' || "
                          "(SELECT usage_count FROM public.project_templates WHERE id = $1)::text || '/' || "
                          "(SELECT count(*) FROM brindle_internal.known_sign_in_sources)::text AS s",
                          {tmpl}).rows[0][0].value();
  };
  const std::string before = state();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json args = c.args(ids_, tmpl);
    auto r = post("/rest/v1/rpc/" + c.name, args, as(bob_.token));
    if (c.no_effect) {
      EXPECT_EQ(r.status, 200) << r.body;
      EXPECT_EQ(r.body, "null");
    } else {
      EXPECT_EQ(r.status, 403) << r.body;
      EXPECT_EQ(r.json().value("code", ""), "42501") << r.body;
    }
    EXPECT_EQ(post("/rest/v1/rpc/" + c.name, args, anon()).status, 401);
  }
  EXPECT_EQ(state(), before);

  // Who shares Alice's note is told only to someone who can read it: Bob learns nobody.
  const json note = {{"p_resource_type", "note"}, {"p_resource_id", ids_.note}};
  auto people = post("/rest/v1/rpc/resource_participants", note, as(bob_.token));
  EXPECT_EQ(people.status, 200) << people.body;
  EXPECT_TRUE(people.json().is_null() || people.json() == json::array()) << people.body;
  EXPECT_EQ(post("/rest/v1/rpc/resource_participants", note, anon()).status, 401);
  // Finding an account to share with takes the start of its address, never a letter or two.
  auto found = post("/rest/v1/rpc/search_profiles", {{"p_query", "ali"}}, as(bob_.token));
  ASSERT_EQ(found.status, 200) << found.body;
  EXPECT_EQ(found.json(), json::array({{{"id", alice_.id}, {"email", "alice@example.test"}, {"full_name", nullptr}}}));
  EXPECT_EQ(post("/rest/v1/rpc/search_profiles", {{"p_query", "al"}}, as(bob_.token)).status, 400);
  EXPECT_EQ(post("/rest/v1/rpc/search_profiles", {{"p_query", "ali"}}, anon()).status, 401);
  // Deleting an account needs a signed-in caller, and removes only that caller.
  EXPECT_EQ(post("/rest/v1/rpc/delete_user_account", json::object(), anon()).status, 401);
  EXPECT_FALSE(snapshot("notes", ids_.note).is_null());
  // Removing a link removes only the caller's: Bob naming Alice's link leaves it.
  const std::string tag = new_uuid();
  insert_record(*db_, "note_tags", {{"user_id", alice_.id}, {"note_id", ids_.note}, {"tag_id", tag}});
  const json unlink = {{"p_table", "note_tags"}, {"p_owner", ids_.note}, {"p_target", tag}, {"p_removed_at", "2030-01-01T00:00:00Z"}};
  EXPECT_EQ(post("/rest/v1/rpc/remove_link", unlink, as(bob_.token)).status, 200);
  EXPECT_EQ(post("/rest/v1/rpc/remove_link", unlink, anon()).status, 401);
  EXPECT_EQ(cluster().exec("SELECT count(*) FROM public.note_tags WHERE tag_id = $1::uuid", {tag}).rows[0][0].value(), "1");
}

TEST_F(SecurityMatrixTest, RealtimeTablesDeliverNoOtherUsersChange) {
  const auto tables = catalogue(
      "SELECT DISTINCT c.relname FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
      "JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = 'public' AND t.tgname = 'brindle_realtime_changes' ORDER BY 1");
  ASSERT_FALSE(tables.empty());
  const auto cases = relation_cases();
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    const RelationCase* c = nullptr;
    for (const auto& k : cases)
      if (k.relation == table && k.shared.empty() && !c) c = &k;
    ASSERT_TRUE(c) << "realtime table " << table << " has no case";

    auto a = connect_realtime(), b = connect_realtime();
    json binding = json::array({{{"event", "*"}, {"schema", "public"}, {"table", table}}});
    ASSERT_EQ(join_channel(*a, "realtime:matrix", alice_.token, binding)["payload"]["status"], "ok");
    ASSERT_EQ(join_channel(*b, "realtime:matrix", bob_.token, binding)["payload"]["status"], "ok");

    // Alice's row comes, changes and goes.
    std::string id = alice_.id;
    if (c->row) {
      json row = c->row(ids_);
      id = row["id"];
      insert_record(*db_, table, row);
    }
    std::string set;
    for (const auto& [k, v] : c->probe.items()) set += (set.empty() ? "" : ", ") + quote_ident(k) + " = " + quote_ident(k);
    cluster().exec("UPDATE public." + quote_ident(table) + " SET " + set + " WHERE id = $1::uuid", {id});
    if (c->row) cluster().exec("DELETE FROM public." + quote_ident(table) + " WHERE id = $1::uuid", {id});

    // Then a change of Bob's own: once it reaches him, every earlier change has been dealt with.
    std::string sentinel = bob_.id;
    if (c->row) {
      Ids for_bob = ids_;
      for_bob.a = bob_.id;
      json row = c->row(for_bob);
      sentinel = row["id"];
      insert_record(*db_, table, row);
    } else {
      cluster().exec("UPDATE public." + quote_ident(table) + " SET " + set + " WHERE id = $1::uuid", {bob_.id});
    }
    bool got_sentinel = false;
    for (int i = 0; i < 100 && !got_sentinel; ++i) {
      auto m = wait_for_message(*b, "realtime:matrix", "postgres_changes");
      ASSERT_TRUE(m) << "Bob never received his own change";
      const json data = (*m)["payload"]["data"];
      std::string got = data["new"].value("id", data["old"].value("id", ""));
      EXPECT_NE(got, id) << "Bob received Alice's change: " << m->dump();
      got_sentinel = got == sentinel;
    }
    EXPECT_TRUE(got_sentinel);
    // Alice did hear of her row: the channel works.
    // Alice did hear of her row (the insert and update may have been read back after the
    // deletion, which she hears of in any case): the channel works.
    auto mine = wait_for_message(*a, "realtime:matrix", "postgres_changes");
    ASSERT_TRUE(mine);
    const json data = (*mine)["payload"]["data"];
    EXPECT_EQ(data["new"].value("id", data["old"].value("id", "")), id);
  }
}

TEST_F(SecurityMatrixTest, StorageKeepsEveryBucketsFoldersToTheirOwner) {
  const auto buckets = catalogue("SELECT id FROM storage.buckets ORDER BY 1");
  ASSERT_FALSE(buckets.empty());
  for (const auto& bucket : buckets) {
    SCOPED_TRACE(bucket);
    const std::string name = alice_.id + "/private.bin";
    const std::string object = "/storage/v1/object/" + bucket + "/" + name;
    auto up = http().request("POST", object, "alice's bytes",
                             with(as(alice_.token), {{"Content-Type", "application/octet-stream"}}));
    ASSERT_EQ(up.status, 200) << up.body;

    for (const Headers& who : {as(bob_.token), anon()}) {
      const bool signed_in = who.count("Authorization") > 0;
      SCOPED_TRACE(signed_in ? "bob" : "signed out");
      // Reading, by both addresses.
      for (const std::string& t : {object, "/storage/v1/object/authenticated/" + bucket + "/" + name}) {
        auto r = get(t, who);
        EXPECT_GE(r.status, 400) << t;
        EXPECT_LT(r.status, 500) << t;
        EXPECT_NE(r.body, "alice's bytes");
      }
      // Writing into her folder, new or over her object.
      for (const std::string& t : {object, "/storage/v1/object/" + bucket + "/" + alice_.id + "/new.bin"}) {
        auto w = http().request("POST", t, "bob's bytes",
                                with(who, {{"Content-Type", "application/octet-stream"}, {"x-upsert", "true"}}));
        EXPECT_GE(w.status, 400) << t << ": " << w.body;
        EXPECT_LT(w.status, 500) << t << ": " << w.body;
      }
      // Signing her object.
      auto s = post("/storage/v1/object/sign/" + bucket + "/" + name, {{"expiresIn", 60}}, who);
      EXPECT_GE(s.status, 400) << s.body;
      EXPECT_LT(s.status, 500) << s.body;
      // Removing it: nothing is removed and nothing is reported removed.
      auto rm = http().request("DELETE", "/storage/v1/object/" + bucket, json{{"prefixes", {name}}}.dump(),
                               with(who, {{"Content-Type", "application/json"}}));
      if (rm.status == 200) {
        EXPECT_EQ(rm.json(), json::array());
      } else {
        EXPECT_LT(rm.status, 500) << rm.body;
      }
    }
    EXPECT_EQ(get("/storage/v1/object/authenticated/" + bucket + "/" + name, as(alice_.token)).body, "alice's bytes");
    EXPECT_EQ(*cluster().exec("SELECT count(*) FROM storage.objects WHERE bucket_id = $1", {bucket}).rows[0][0], "1");
  }
}

}  // namespace
}  // namespace brindle::testing
