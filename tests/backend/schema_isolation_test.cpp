// Row isolation between users, table by table: user B (a signed-in REST caller) can
// neither see nor change user A's rows, nor write rows in A's name; signed-out callers
// reach nothing. Every record is the whole record a client sends, so the same cases also
// check that each table takes every field of its records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/pg_cluster.h"
#include "support/rest_like.h"

using nlohmann::json;
using namespace brindle::testing;

namespace {

// Fixed timestamp used for every time field of the records, so each case builds the same record
// shape; read-back only checks that the columns exist, so the exact stored form of this value is
// never compared.
const char* kNow = "2026-03-01T10:00:00.000Z";

// The three accounts made fresh for each test: a owns the rows under test, b is the other user who
// must reach none of them, and c is the third party some records point at (the share target, the
// notification actor).
struct Users {
  std::string a, b, c;
};

// One table under test, the parameter of SchemaIsolation; cases() builds one per table.
struct IsolationCase {
  std::string table;
  // Used in B's count-by-owner query and in the no-op UPDATE, so it must name a real column of the
  // table.
  std::string owner_column;  // the column naming the owner ("user_id", "owner_id", ...)
  // The whole record A writes, for owner `owner` (a fresh id each call).
  std::function<json(const Users&, const std::string& owner)> record;
  // Picks the role of the transaction that writes A's row; the switch in the test maps each value
  // to begin_as or begin_as_service.
  enum class Writer { owner, user_c, service };
  // Who writes A's row: A; user C (a notification C sends to A); the server.
  Writer writer = Writer::owner;
  // Fills in what the row needs to exist first (e.g. the note a share is about), inside
  // the writer's transaction.
  std::function<void(PgSession&, const Users&, json&)> prepare;
};

// Test names and failure messages show the table, not the bytes of the case.
void PrintTo(const IsolationCase& c, std::ostream* os) { *os << c.table; }

// Comments and shares need a resource: A's own note.
std::string make_note(PgSession& s, const std::string& owner) {
  // Runs inside the caller's open transaction and returns the id from the row insert_record gives
  // back, so the note and whatever refers to it commit together.
  json note = {{"id", new_uuid()}, {"user_id", owner}, {"title", "t"}, {"content", "c"}};
  return insert_record(s, "notes", note)["id"];
}

// Builds the list anew on each call; every record lambda calls new_uuid, so calling record twice
// (the stored row and B's forged row) gives two distinct ids and B's refusal cannot come from a
// duplicate key.
std::vector<IsolationCase> cases() {
  // The columns shared by most tables (id, owner, both timestamps); tables without them build
  // their JSON whole.
  auto base = [](const std::string& owner) {
    return json{{"id", new_uuid()}, {"user_id", owner}, {"created_at", kNow}, {"updated_at", kNow}};
  };
  std::vector<IsolationCase> out;
  // Lambdas capture by value: they are stored in the returned vector and outlive this function, so
  // a by-reference capture of base would dangle.
  out.push_back({"tasks", "user_id", [=](const Users&, const std::string& o) {
                   json r = base(o);
                   r.update({{"title", "Write the report"}, {"description", "by Friday"}, {"status", "todo"},
                             {"priority", "high"}, {"parent_task_id", nullptr}, {"due_date", kNow},
                             {"start_time", nullptr}, {"end_time", nullptr}, {"all_day", false},
                             {"completed_at", nullptr}, {"recurrence_rule", nullptr}, {"recurrence_end_date", nullptr},
                             {"recurrence_exceptions", json::array({"2026-03-02"})}, {"github_url", nullptr},
                             {"ai_generated", false}, {"ai_prompts", json::array()}, {"tags", json::array({"work"})},
                             {"board_id", nullptr}, {"column_id", nullptr}, {"board_position", 0},
                             {"estimated_hours", 1.5}, {"moved_to_column_at", nullptr}, {"color", nullptr},
                             {"version", 1}, {"deleted_at", nullptr}});
                   return r;
                 }});
  out.push_back({"notes", "user_id", [=](const Users&, const std::string& o) {
                   json r = base(o);
                   r.update({{"title", "Meeting"}, {"content", "# Minutes"},
                             {"content_blocks", {{"blocks", json::array({{{"id", "b1"}, {"type", "paragraph"}}})},
                                                 {"version", 1}}},
                             {"content_format", "blocks"}, {"template_type", "meeting"}, {"tags", json::array()},
                             {"version", 1}, {"deleted_at", nullptr}});
                   return r;
                 }});
  out.push_back({"folders", "user_id", [=](const Users&, const std::string& o) {
                   json r = base(o);
                   r.update({{"name", "Projects"}, {"description", nullptr}, {"parent_folder_id", nullptr},
                             {"color", "#6366f1"}, {"icon", "Folder"}, {"version", 1}, {"deleted_at", nullptr}});
                   return r;
                 }});
  // One loop makes both folder link cases; item is captured by value, so each lambda keeps its own
  // column name after the loop moves on.
  for (const char* link : {"task_folders", "note_folders"}) {
    const std::string item = std::string(link) == "task_folders" ? "task_id" : "note_id";
    out.push_back({link, "user_id", [=](const Users&, const std::string& o) {
                     // The item and folder ids name no existing row, yet the test asserts the
                     // insert succeeds, so these link tables must accept them as written.
                     return json{{"id", new_uuid()}, {"user_id", o}, {item, new_uuid()}, {"folder_id", new_uuid()},
                                 {"created_at", kNow}};
                   }});
  }
  out.push_back({"tags", "user_id", [=](const Users&, const std::string& o) {
                   json r = base(o);
                   r.update({{"name", "urgent"}, {"description", nullptr}, {"color", "#3b82f6"}, {"icon", "Star"},
                             {"is_favorite", false}, {"usage_count", 0}, {"version", 1}, {"deleted_at", nullptr}});
                   return r;
                 }});
  for (const char* link : {"task_tags", "note_tags"}) {
    const std::string item = std::string(link) == "task_tags" ? "task_id" : "note_id";
    // Same shape as the folder links, with tag_id in place of folder_id.
    out.push_back({link, "user_id", [=](const Users&, const std::string& o) {
                     return json{{"id", new_uuid()}, {"user_id", o}, {item, new_uuid()}, {"tag_id", new_uuid()},
                                 {"created_at", kNow}};
                   }});
  }
  out.push_back({"boards", "user_id", [=](const Users&, const std::string& o) {
                   json r = base(o);
                   r.update({{"title", "Sprint"}, {"description", nullptr}, {"color", "#6366f1"}, {"is_default", true},
                             {"template_type", "scrum"}, {"version", 1}, {"deleted_at", nullptr}});
                   return r;
                 }});
  out.push_back({"board_columns", "user_id", [=](const Users&, const std::string& o) {
                   json r = base(o);
                   r.update({{"board_id", new_uuid()}, {"title", "Doing"}, {"position", 1}, {"color", "#6366f1"},
                             {"wip_limit", 3}, {"is_done_column", false}, {"version", 1}, {"deleted_at", nullptr}});
                   return r;
                 }});
  out.push_back({"timeblocks", "user_id", [=](const Users&, const std::string& o) {
                   json r = base(o);
                   r.update({{"title", "Focus"}, {"description", nullptr}, {"start_time", "2026-03-02T08:00:00.000Z"},
                             {"end_time", "2026-03-02T09:00:00.000Z"}, {"color", "#3b82f6"}, {"task_id", nullptr},
                             {"is_locked", false}, {"is_recurring", false}, {"recurrence_rule", nullptr},
                             {"recurrence_end_date", nullptr}, {"recurrence_exceptions", nullptr}, {"version", 1},
                             {"deleted_at", nullptr}});
                   return r;
                 }});
  out.push_back({"reminders", "user_id", [=](const Users&, const std::string& o) {
                   json r = base(o);
                   r.update({{"task_id", new_uuid()}, {"reminder_time", kNow}, {"notification_type", "browser"},
                             {"is_sent", false}, {"is_dismissed", false}});
                   return r;
                 }});
  out.push_back({"pomodoro_sessions", "user_id", [=](const Users&, const std::string& o) {
                   return json{{"id", new_uuid()},       {"user_id", o},           {"task_id", nullptr},
                               {"session_type", "work"}, {"duration_minutes", 25}, {"completed_at", kNow},
                               {"was_interrupted", false}, {"created_at", kNow}};
                 }});
  out.push_back({"project_templates", "user_id", [=](const Users&, const std::string& o) {
                   json r = base(o);
                   r.update({{"name", "Launch"}, {"description", ""}, {"category", "marketing"}, {"icon", "Rocket"},
                             {"color", "#6366f1"},
                             {"structure", {{"folders", json::array()}, {"tasks", json::array()},
                                            {"notes", json::array()}, {"checklist", json::array()}}},
                             {"tags", json::array()}, {"ai_prompt", ""}, {"complexity_estimate", "simple"},
                             {"duration_estimate", nullptr}, {"is_public", false}, {"is_predefined", false},
                             {"is_community", false}, {"usage_count", 0}, {"favorite_count", 0}, {"version", 1},
                             {"deleted_at", nullptr}});
                   return r;
                 }});
  out.push_back({"template_favorites", "user_id", [=](const Users&, const std::string& o) {
                   return json{{"id", new_uuid()}, {"user_id", o}, {"template_id", new_uuid()}, {"created_at", kNow}};
                 }});
  out.push_back({"template_usage", "user_id", [=](const Users&, const std::string& o) {
                   return json{{"id", new_uuid()},         {"user_id", o},          {"template_id", new_uuid()},
                               {"folder_id", nullptr},     {"used_at", kNow},       {"ai_generated", false},
                               {"generation_prompt", nullptr}, {"generation_metadata", json::object()}};
                 }});
  out.push_back({"voice_notes", "user_id", [=](const Users&, const std::string& o) {
                   json r = base(o);
                   r.update({{"note_id", new_uuid()}, {"title", "Voice Note - 01/03/2026"},
                             {"audio_url", "http://127.0.0.1:54321/storage/v1/object/public/voice-notes/x.webm"},
                             {"audio_file_size", 12345}, {"duration", 12.5}, {"status", "uploading"},
                             {"tags", json::array()}, {"transcription", ""}, {"transcription_timestamps", json::array()},
                             {"language", "fr"}, {"ai_summary", nullptr}, {"extracted_tasks", nullptr}, {"version", 1},
                             {"deleted_at", nullptr}});
                   return r;
                 }});
  out.push_back({"login_history", "user_id", [=](const Users&, const std::string& o) {
                   return json{{"id", new_uuid()},       {"user_id", o},           {"email", "a@example.org"},
                               {"status", "success"},    {"failure_reason", nullptr}, {"ip_address", nullptr},
                               {"country", nullptr},     {"city", nullptr},        {"device_name", "Linux"},
                               {"device_type", "desktop"}, {"browser", "Chrome"},  {"os", "Linux"},
                               {"is_suspicious", false}, {"mfa_verified", false},  {"created_at", kNow}};
                 }});
  out.push_back({"security_events", "user_id", [=](const Users&, const std::string& o) {
                   return json{{"id", new_uuid()},
                               {"user_id", o},
                               {"event_type", "suspicious_login_detected"},
                               {"description", "Suspicious login detected: new_device"},
                               {"metadata", {{"suspicious_flags", json::array({"new_device"})}}},
                               {"ip_address", "203.0.113.9"}};
                 }});
  out.push_back({"audit_logs", "user_id", [=](const Users&, const std::string& o) {
                   return json{{"user_id", o},
                               {"action", "update"},
                               {"entity_type", "task"},
                               {"entity_id", new_uuid()},
                               {"old_values", {{"title", "a"}}},
                               {"new_values", {{"title", "b"}}},
                               {"changed_fields", json::array({"title"})},
                               {"ip_address", nullptr},
                               {"user_agent", "Mozilla/5.0"},
                               {"metadata", json::object()}};
                 }});
  out.push_back({"user_activities", "user_id", [=](const Users&, const std::string& o) {
                   return json{{"id", new_uuid()},
                               {"user_id", o},
                               {"activity_type", "preferences_updated"},
                               {"description", "User updated their preferences"},
                               {"metadata", {{"updated_fields", json::array({"theme"})}}},
                               {"ip_address", nullptr},
                               {"user_agent", nullptr},
                               {"is_suspicious", false}};
                 }});
  // The name gets six characters of a fresh uuid, so every call, A's row or B's forged one,
  // carries a different name.
  out.push_back({"user_themes", "user_id", [=](const Users&, const std::string& o) {
                   return json{{"user_id", o},
                               {"name", "Nuit " + new_uuid().substr(0, 6)},
                               {"theme_config", {{"primary", "#000000"}, {"background", "#ffffff"}}},
                               {"is_active", false}};
                 }});
  // Like several records here, this one has no id; the test adds one before inserting so every
  // later step can find the row by id.
  out.push_back({"ai_cache", "user_id", [=](const Users&, const std::string& o) {
                   return json{{"user_id", o}, {"prompt_hash", "abc123"}, {"response", {{"text", "hi"}}},
                               {"expires_at", "2030-01-01T00:00:00.000Z"}};
                 }});
  // The share points at c; prepare then swaps the random resource_id for a real note of A's, made
  // in the writer's transaction before the insert.
  out.push_back({"shares", "owner_id", [=](const Users& u, const std::string& o) {
                   return json{{"id", new_uuid()},         {"resource_type", "note"}, {"resource_id", new_uuid()},
                               {"owner_id", o},            {"shared_with_user_id", u.c}, {"permission", "read"},
                               {"created_at", kNow},       {"updated_at", kNow}};
                 },
                 IsolationCase::Writer::owner,
                 [](PgSession& s, const Users& u, json& r) { r["resource_id"] = make_note(s, u.a); }});
  // Written in a service transaction rather than as A.
  out.push_back({"resource_notifications", "user_id", [=](const Users& u, const std::string& o) {
                   return json{{"id", new_uuid()},          {"user_id", o},   {"resource_type", "note"},
                               {"resource_id", new_uuid()}, {"notification_type", "share"},
                               {"actor_id", u.c},           {"content", "read"}, {"read", false},
                               {"read_at", nullptr},        {"created_at", kNow}};
                 },
                 IsolationCase::Writer::service});  // notifications are written by the database only
  // Written by the server only.
  out.push_back({"embeddings", "user_id",
                 [=](const Users&, const std::string& o) {
                   // The vector column is sent as a plain JSON array of three numbers.
                   return json{{"user_id", o}, {"resource_type", "note"}, {"resource_id", new_uuid()},
                               {"embedding", json::array({0.1, 0.2, 0.3})}};
                 },
                 IsolationCase::Writer::service});
  out.push_back({"embedding_queue", "user_id",
                 [=](const Users&, const std::string& o) {
                   return json{{"user_id", o}, {"resource_type", "task"}, {"resource_id", new_uuid()}};
                 },
                 IsolationCase::Writer::service});
  out.push_back({"ai_cost_tracking", "user_id",
                 [=](const Users&, const std::string& o) {
                   return json{{"user_id", o}, {"operation", "note-command"}, {"provider", "openai"},
                               {"model", "gpt-4-turbo"}, {"tokens_used", 120}};
                 },
                 IsolationCase::Writer::service});
  return out;
}

// Resets the shared cluster before each case, so every table starts from empty data with three new
// accounts; the brace list fills a, b, c in that order.
class SchemaIsolation : public ::testing::TestWithParam<IsolationCase> {
 protected:
  void SetUp() override {
    pg_.reset();
    users_ = {pg_.create_user("a@example.org"), pg_.create_user("b@example.org"), pg_.create_user("c@example.org")};
  }
  PgCluster& pg_ = PgCluster::shared();
  Users users_;
};

// Writes A's row, checks A sees it whole, then tries B's read, update, delete and forged insert
// and an anonymous read, and finally checks A's row is unchanged.
TEST_P(SchemaIsolation, OtherUserNeitherReadsNorChangesNorImpersonates) {
  const IsolationCase& c = GetParam();
  PgSession s(pg_.conninfo());

  // A's row, written as A (or by the server for server-only tables).
  json record = c.record(users_, users_.a);
  // Only the writing transaction depends on the case; every later check runs as A, B or anon.
  switch (c.writer) {
    case IsolationCase::Writer::owner: s.begin_as(users_.a); break;
    case IsolationCase::Writer::user_c: s.begin_as(users_.c); break;
    case IsolationCase::Writer::service: s.begin_as_service(); break;
  }
  // prepare runs before the id fallback and may edit the record, as the shares case does with
  // resource_id.
  if (c.prepare) c.prepare(s, users_, record);
  // Tables whose record carries no id get one here, so select_row and the WHERE id = $1 statements
  // below can find the row.
  if (!record.contains("id")) record["id"] = new_uuid();
  // ASSERT rather than EXPECT, so the rest of the case never runs against a row that was not
  // stored.
  ASSERT_EQ(insert_only(s, c.table, record), 1);
  s.commit();
  const std::string id = record["id"];

  // A reads it back.
  s.begin_as(users_.a);
  const json stored = select_row(s, c.table, id);
  s.rollback();
  ASSERT_FALSE(stored.is_null()) << c.table;
  // Only the presence of each non-null field as a column is checked; values are compared later
  // through the whole stored snapshot, not against the sent record.
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (it.key() == "id" || it.value().is_null()) continue;
    ASSERT_TRUE(stored.contains(it.key())) << c.table << " has no column " << it.key();
  }


  // B sees nothing of it.
  s.begin_as(users_.b);
  // A null result means no visible row, whether the policy hides it or it is missing.
  EXPECT_TRUE(select_row(s, c.table, id).is_null()) << c.table;
  // Counting by owner rather than by id catches any of A's rows B could see, not only this one.
  EXPECT_EQ(s.scalar("SELECT count(*) FROM public." + quote_ident(c.table) + " WHERE " +
                     quote_ident(c.owner_column) + " = $1::uuid",
                     {users_.a}),
            "0")
      << c.table;
  s.rollback();

  // B's update and delete touch nothing (or are refused outright).
  for (const std::string& sql :
       {"UPDATE public." + quote_ident(c.table) + " SET " + quote_ident(c.owner_column) + " = " +
            quote_ident(c.owner_column) + " WHERE id = $1::uuid",
        "DELETE FROM public." + quote_ident(c.table) + " WHERE id = $1::uuid"}) {
    s.begin_as(users_.b);
    try {
      EXPECT_EQ(s.exec(sql, {id}).affected, 0) << c.table << ": " << sql;
    } catch (const SqlError& e) {
      // A permission refusal counts as passing; any other SQL error fails the case.
      EXPECT_EQ(e.sqlstate(), "42501") << c.table << ": " << e.what();
    }
    s.rollback();
  }

  // B cannot write a row in A's name.
  s.begin_as(users_.b);
  // A brand-new record naming A as owner, with a fresh id, as a client forging A's data would send
  // it.
  json forged = c.record(users_, users_.a);
  // B reuses A's real note, so the refusal has to come from ownership rather than from a missing
  // resource.
  if (c.table == "shares") forged["resource_id"] = record["resource_id"];
  try {
    // insert_record returns the row on success, so reaching the next line means B's insert went
    // through.
    insert_record(s, c.table, forged);
    ADD_FAILURE() << c.table << ": B inserted a row owned by A";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.sqlstate(), "42501") << c.table << ": " << e.what();
  }
  s.rollback();

  // Signed out: not even the table.
  s.begin_as("");
  try {
    // Even count(*) must be refused, so the role has no access to the table at all, not merely an
    // empty view of it.
    s.exec("SELECT count(*) FROM public." + quote_ident(c.table));
    ADD_FAILURE() << c.table << " is readable by anon";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.sqlstate(), "42501") << c.table;
  }
  s.rollback();

  // A's row is as it was.
  s.begin_as(users_.a);
  // Whole-row equality with the snapshot taken at the start, so any change left by B's attempts
  // fails here.
  EXPECT_EQ(select_row(s, c.table, id), stored) << c.table;
  s.rollback();
}

// Each instance is named after its table; table names are letters and underscores only and unique
// in cases(), as test names need.
INSTANTIATE_TEST_SUITE_P(EveryTable, SchemaIsolation, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<IsolationCase>& info) { return info.param.table; });

// Plain fixture for the checks that need a specific flow rather than one record per table.
class SchemaOwnRows : public ::testing::Test {
 protected:
  void SetUp() override {
    pg_.reset();
    a_ = pg_.create_user("a@example.org");
    b_ = pg_.create_user("b@example.org");
  }
  PgCluster& pg_ = PgCluster::shared();
  std::string a_, b_;
};

TEST_F(SchemaOwnRows, CommentsFollowTheResourceAndTheirAuthor) {
  PgSession s(pg_.conninfo());
  s.begin_as(a_);
  // The note and the comment on it are written in one transaction as A.
  const std::string note = make_note(s, a_);
  json comment = {{"id", new_uuid()},       {"resource_type", "note"}, {"resource_id", note},
                  {"user_id", a_},          {"content", "Looks good"}, {"parent_comment_id", nullptr},
                  {"mentions", json::array()}, {"is_edited", false},   {"edited_at", nullptr},
                  {"created_at", kNow},     {"updated_at", kNow},      {"deleted_at", nullptr}};
  insert_record(s, "comments", comment);
  s.commit();
  const std::string cid = comment["id"];

  s.begin_as(b_);
  EXPECT_TRUE(select_row(s, "comments", cid).is_null());
  // No throw expected: B's update and delete must simply match no row, since exec would throw on a
  // refusal and fail the test.
  EXPECT_EQ(s.exec("UPDATE public.comments SET content = 'x' WHERE id = $1::uuid", {cid}).affected, 0);
  EXPECT_EQ(s.exec("DELETE FROM public.comments WHERE id = $1::uuid", {cid}).affected, 0);
  // Commenting on a note B cannot see, in B's own name, is refused too.
  json mine = comment;
  mine["id"] = new_uuid();
  mine["user_id"] = b_;
  // B writes in their own name, so ownership is not the issue; the insert has to fail because the
  // note is not visible to B. The failed statement aborts the transaction, which the rollback
  // below ends.
  EXPECT_THROW(insert_record(s, "comments", mine), SqlError);
  s.rollback();
}

TEST_F(SchemaOwnRows, RowsWithoutUserIdBelongToTheCaller) {
  // The link tables get no user_id from the client: the row is the caller's.
  PgSession s(pg_.conninfo());
  s.begin_as(a_);
  // No user_id is sent; the row handed back shows which owner the database filled in.
  json link = insert_record(s, "note_folders", {{"note_id", new_uuid()}, {"folder_id", new_uuid()},
                                                {"created_at", kNow}});
  s.commit();
  EXPECT_EQ(link["user_id"], a_);
}

TEST_F(SchemaOwnRows, OwnershipNeverMovesThroughAnUpdate) {
  PgSession s(pg_.conninfo());
  s.begin_as(a_);
  const std::string id = insert_record(s, "folders", {{"id", new_uuid()}, {"user_id", a_}, {"name", "Mine"}})["id"];
  s.commit();
  s.begin_as(a_);
  // Either outcome passes: the update is refused and rolled back, or it commits with user_id left
  // as A; the name is not checked.
  try {
    s.exec("UPDATE public.folders SET user_id = $1::uuid, name = 'Moved' WHERE id = $2::uuid", {b_, id});
    s.commit();
  } catch (const SqlError&) {
    s.rollback();
  }
  s.begin_as(a_);
  // If the row had moved to B, A would see no row and the check fails on the null result.
  EXPECT_EQ(select_row(s, "folders", id)["user_id"], a_);
  s.rollback();
}

}  // namespace
