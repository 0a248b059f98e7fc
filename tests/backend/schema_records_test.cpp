// Whole records as clients send them, and the voice-notes storage rules.
#include <gtest/gtest.h>

#include "support/pg_cluster.h"
#include "support/rest_like.h"

using nlohmann::json;
using namespace brindle::testing;

namespace {

class SchemaRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    pg_.reset();
    a_ = pg_.create_user("a@example.org");
    b_ = pg_.create_user("b@example.org");
  }
  PgCluster& pg_ = PgCluster::shared();
  std::string a_, b_;
};

TEST_F(SchemaRecords, NullForADefaultedFieldMeansTheDefaultOrUnchanged) {
  // A client leaves fields it never set undefined, and they travel as null.
  PgSession s(pg_.conninfo());
  const std::string board = new_uuid(), task = new_uuid();
  s.begin_as(a_);
  json b = insert_record(s, "boards", {{"id", board}, {"user_id", a_}, {"title", nullptr}, {"color", nullptr},
                                       {"is_default", nullptr}, {"version", nullptr}, {"created_at", nullptr}});
  json t = insert_record(s, "tasks", {{"id", task}, {"user_id", a_}, {"title", "T"}, {"status", nullptr},
                                      {"tags", nullptr}, {"ai_prompts", nullptr}, {"recurrence_exceptions", nullptr},
                                      {"ai_generated", nullptr}});
  s.commit();
  EXPECT_EQ(b["title"], "Untitled Board");
  EXPECT_EQ(b["color"], "#6366f1");
  EXPECT_EQ(b["is_default"], false);
  EXPECT_EQ(b["version"], 1);
  EXPECT_FALSE(b["created_at"].is_null());
  EXPECT_EQ(t["status"], "todo");
  EXPECT_EQ(t["tags"], json::array());
  EXPECT_EQ(t["recurrence_exceptions"], json::array());

  // A plain update with null keeps the stored value.
  s.begin_as(a_);
  s.exec("UPDATE public.boards SET color = '#ef4444', is_default = true WHERE id = $1::uuid", {board});
  s.exec("UPDATE public.boards SET title = 'Sprint', color = NULL, version = NULL WHERE id = $1::uuid", {board});
  s.commit();
  s.begin_as(a_);
  json after = select_row(s, "boards", board);
  s.rollback();
  EXPECT_EQ(after["title"], "Sprint");
  EXPECT_EQ(after["color"], "#ef4444");
  EXPECT_EQ(after["version"], 1);

  // An upsert's row is an insert first: null there is the default, as for a new record.
  s.begin_as(a_);
  upsert_record(s, "boards", {{"id", board}, {"user_id", a_}, {"title", "Sprint 2"}, {"color", nullptr},
                              {"is_default", true}, {"version", 2}});
  s.commit();
  s.begin_as(a_);
  after = select_row(s, "boards", board);
  s.rollback();
  EXPECT_EQ(after["title"], "Sprint 2");
  EXPECT_EQ(after["color"], "#6366f1");
  EXPECT_EQ(after["version"], 2);
}

TEST_F(SchemaRecords, ConstraintsTheClientReliesOn) {
  PgSession s(pg_.conninfo());
  auto insert_fails_with = [&](const std::string& table, const json& record) {
    s.begin_as(a_);
    try {
      insert_only(s, table, record);
      s.commit();
      return std::string("ok");
    } catch (const SqlError& e) {
      s.rollback();
      return e.sqlstate();
    }
  };
  // Theme names are unique per user (the card shows a duplicate-name message on 23505).
  json theme = {{"user_id", a_}, {"name", "Nuit"}, {"theme_config", json::object()}, {"is_active", false}};
  EXPECT_EQ(insert_fails_with("user_themes", theme), "ok");
  EXPECT_EQ(insert_fails_with("user_themes", theme), "23505");
  // At most one active theme.
  EXPECT_EQ(insert_fails_with("user_themes", {{"user_id", a_}, {"name", "A"}, {"is_active", true}}), "ok");
  EXPECT_EQ(insert_fails_with("user_themes", {{"user_id", a_}, {"name", "B"}, {"is_active", true}}), "23505");
  // The same id twice is a unique violation, as the sync replay expects.
  const std::string id = new_uuid();
  EXPECT_EQ(insert_fails_with("folders", {{"id", id}, {"user_id", a_}, {"name", "x"}}), "ok");
  EXPECT_EQ(insert_fails_with("folders", {{"id", id}, {"user_id", a_}, {"name", "x"}}), "23505");
  // A time block ends after it starts.
  EXPECT_EQ(insert_fails_with("timeblocks", {{"id", new_uuid()}, {"user_id", a_}, {"title", "x"},
                                             {"start_time", "2026-03-02T10:00:00Z"}, {"end_time", "2026-03-02T09:00:00Z"}}),
            "23514");
  // A task status outside the three.
  EXPECT_EQ(insert_fails_with("tasks", {{"id", new_uuid()}, {"user_id", a_}, {"title", "x"}, {"status", "blocked"}}),
            "23514");
}

TEST_F(SchemaRecords, AWriteCarryingAnOlderEditThanTheStoredOneLeavesTheRow) {
  // A request held up on the network lands after a newer edit of the same record: it must
  // not bring the older text back, whether it arrives as an update or as an upsert.
  PgSession s(pg_.conninfo());
  const std::string task = new_uuid(), note = new_uuid();
  s.begin_as(a_);
  insert_record(s, "tasks", {{"id", task}, {"user_id", a_}, {"title", "v2"}, {"updated_at", "2026-05-02T10:00:00Z"}});
  insert_record(s, "notes", {{"id", note}, {"user_id", a_}, {"title", "N"}, {"content", "texte v2"},
                             {"updated_at", "2026-05-02T10:00:00Z"}});
  s.exec("UPDATE public.tasks SET title = 'v1', updated_at = '2026-05-02T09:00:00Z' WHERE id = $1::uuid", {task});
  upsert_record(s, "notes", {{"id", note}, {"user_id", a_}, {"title", "N"}, {"content", "texte v1"},
                             {"updated_at", "2026-05-02T09:59:59.999Z"}});
  s.commit();
  s.begin_as(a_);
  EXPECT_EQ(select_row(s, "tasks_decrypted", task)["title"], "v2");
  EXPECT_EQ(select_row(s, "notes_decrypted", note)["content"], "texte v2");

  // A newer edit, and a write that sends no time, still go through.
  s.exec("UPDATE public.tasks SET title = 'v3', updated_at = '2026-05-02T11:00:00Z' WHERE id = $1::uuid", {task});
  EXPECT_EQ(select_row(s, "tasks_decrypted", task)["title"], "v3");
  s.exec("UPDATE public.tasks SET title = 'v4' WHERE id = $1::uuid", {task});
  EXPECT_EQ(select_row(s, "tasks_decrypted", task)["title"], "v4");
  s.rollback();
}

TEST_F(SchemaRecords, ALinkRemovalKeepsItsTimeAgainstLateRequests) {
  PgSession s(pg_.conninfo());
  const std::string note = new_uuid(), tag = new_uuid();
  auto link = [&](const char* created_at) {
    upsert_record(s, "note_tags", {{"user_id", a_}, {"note_id", note}, {"tag_id", tag}, {"created_at", created_at}});
  };
  auto remove = [&](const char* at) {
    s.exec("SELECT public.remove_link('note_tags', $1::uuid, $2::uuid, $3::timestamptz)", {note, tag, at});
  };
  auto linked = [&] {
    return s.exec("SELECT 1 FROM public.note_tags WHERE note_id = $1::uuid AND tag_id = $2::uuid", {note, tag}).rows.size();
  };
  s.begin_as(a_);
  link("2026-05-02T09:00:00Z");
  remove("2026-05-02T10:00:00Z");
  EXPECT_EQ(linked(), 0u);
  link("2026-05-02T09:00:00Z");  // the first request, landing late
  EXPECT_EQ(linked(), 0u);
  link("2026-05-02T11:00:00Z");  // linked again afterwards
  EXPECT_EQ(linked(), 1u);
  remove("2026-05-02T10:30:00Z");  // a removal made before that, landing late
  EXPECT_EQ(linked(), 1u);
  s.commit();

  // Another user's removal of the same pair touches nothing of this one's.
  s.begin_as(b_);
  s.exec("SELECT public.remove_link('note_tags', $1::uuid, $2::uuid, '2030-01-01T00:00:00Z')", {note, tag});
  s.commit();
  EXPECT_EQ(pg_.exec("SELECT count(*) FROM public.note_tags").rows[0][0], "1");

  s.begin_as(a_);
  for (const char* table : {"notes", "note_tags; DROP TABLE public.notes", ""}) {
    try {
      s.exec("SELECT public.remove_link($1, $2::uuid, $3::uuid, now())", {table, note, tag});
      ADD_FAILURE() << "accepted the table name '" << table << "'";
    } catch (const SqlError& e) {
      EXPECT_EQ(e.sqlstate(), "22023");
    }
    s.rollback();
    s.begin_as(a_);
  }
  s.rollback();
}

TEST_F(SchemaRecords, AuditEntriesTakeTheServersTime) {
  PgSession s(pg_.conninfo());
  s.begin_as(a_);
  json e = insert_record(s, "audit_logs", {{"user_id", a_}, {"action", "create"}, {"entity_type", "note"},
                                           {"created_at", "2001-01-01T00:00:00Z"}});
  s.commit();
  EXPECT_EQ(pg_.exec("SELECT created_at > now() - interval '1 minute' FROM public.audit_logs").rows[0][0], "t");
}

TEST_F(SchemaRecords, VoiceRecordingsArePrivateToTheirOwnersFolder) {
  EXPECT_EQ(pg_.exec("SELECT public FROM storage.buckets WHERE id = 'voice-notes'").rows[0][0], "f");
  PgSession s(pg_.conninfo());
  auto upload = [&](const std::string& as, const std::string& name, const std::string& owner) {
    s.begin_as(as);
    try {
      s.exec("INSERT INTO storage.objects (bucket_id, name, owner, content_type, data) "
             "VALUES ('voice-notes', $1, $2::uuid, 'audio/webm', '\\x00')",
             {name, owner});
      s.commit();
      return true;
    } catch (const SqlError&) {
      s.rollback();
      return false;
    }
  };
  EXPECT_TRUE(upload(a_, a_ + "/" + new_uuid() + ".webm", a_));
  EXPECT_FALSE(upload(a_, b_ + "/" + new_uuid() + ".webm", a_)) << "into another user's folder";
  EXPECT_FALSE(upload(a_, a_ + "/" + new_uuid() + ".webm", b_)) << "in another user's name";
  EXPECT_FALSE(upload(a_, "loose.webm", a_)) << "outside any user folder";

  auto visible = [&](const std::string& as) {
    s.begin_as(as);
    std::string n;
    try {
      n = *s.scalar("SELECT count(*) FROM storage.objects WHERE bucket_id = 'voice-notes'");
    } catch (const SqlError& e) {
      n = "error " + e.sqlstate();
    }
    s.rollback();
    return n;
  };
  EXPECT_EQ(visible(a_), "1");
  EXPECT_EQ(visible(b_), "0");
  EXPECT_NE(visible(""), "1");
  s.begin_as(b_);
  EXPECT_EQ(s.exec("DELETE FROM storage.objects WHERE bucket_id = 'voice-notes'").affected, 0);
  s.rollback();
}

}  // namespace
