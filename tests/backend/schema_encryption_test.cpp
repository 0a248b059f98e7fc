// Encryption at rest of note and task texts: the stored row holds no plaintext, the
// *_decrypted views give it back, every write form (insert, update, upsert) seals, and a
// wrong or missing key is an error rather than garbage.
#include <gtest/gtest.h>

#include "support/pg_cluster.h"
#include "support/rest_like.h"

using nlohmann::json;
using namespace brindle::testing;

namespace {

class SchemaEncryption : public ::testing::Test {
 protected:
  void SetUp() override {
    pg_.reset();
    a_ = pg_.create_user("a@example.org");
  }

  // The raw stored row, read as the cluster owner, as text.
  std::string raw_row(const std::string& table, const std::string& id) {
    auto r = pg_.exec("SELECT to_jsonb(x)::text FROM public." + table + " x WHERE id = $1::uuid", {id});
    return r.empty() ? "" : *r.rows[0][0];
  }

  PgCluster& pg_ = PgCluster::shared();
  std::string a_;
};

struct SealedCase {
  std::string table, view;
  json record;                       // without id / user_id
  std::vector<std::string> secrets;  // texts that must not appear in the stored row
};

TEST_F(SchemaEncryption, StoredRowsHoldNoPlaintextAndViewsReturnIt) {
  const json blocks = {{"blocks", json::array({{{"id", "b1"}, {"type", "paragraph"},
                                                {"content", json::array({{{"text", "Quarterly budget figures"}}})}}})},
                       {"version", 1}};
  const std::vector<SealedCase> cases = {
      {"tasks", "tasks_decrypted",
       {{"title", "Call the notary about the house"}, {"description", "Bring the signed deed"}, {"status", "todo"}},
       {"Call the notary", "signed deed"}},
      {"notes", "notes_decrypted",
       {{"title", "Diagnosis notes"}, {"content", "The results came back negative"}, {"content_blocks", blocks},
        {"content_format", "blocks"}},
       {"Diagnosis notes", "results came back", "Quarterly budget"}},
  };
  PgSession s(pg_.conninfo());
  for (const auto& c : cases) {
    json record = c.record;
    record["id"] = new_uuid();
    record["user_id"] = a_;
    s.begin_as(a_);
    insert_only(s, c.table, record);
    s.commit();

    const std::string raw = raw_row(c.table, record["id"]);
    ASSERT_FALSE(raw.empty()) << c.table;
    for (const auto& secret : c.secrets) EXPECT_EQ(raw.find(secret), std::string::npos) << c.table << ": " << raw;

    s.begin_as(a_);
    json back = select_row(s, c.view, record["id"]);
    s.rollback();
    for (auto it = c.record.begin(); it != c.record.end(); ++it)
      EXPECT_EQ(back[it.key()], it.value()) << c.table << "." << it.key();
  }
}

TEST_F(SchemaEncryption, ViewsHaveTheTablesColumnsInOrder) {
  for (const std::string table : {"tasks", "notes"}) {
    auto cols = [&](const std::string& rel) {
      std::string out;
      for (auto& row : pg_.exec("SELECT attname FROM pg_attribute WHERE attrelid = $1::regclass AND attnum > 0 "
                                "AND NOT attisdropped ORDER BY attnum",
                                {"public." + rel})
                           .rows)
        out += *row[0] + ",";
      return out;
    };
    EXPECT_EQ(cols(table), cols(table + "_decrypted")) << table;
    EXPECT_EQ(pg_.exec("SELECT reloptions::text FROM pg_class WHERE oid = $1::regclass", {"public." + table + "_decrypted"})
                  .rows[0][0],
              "{security_invoker=true}");
  }
}

TEST_F(SchemaEncryption, EveryWriteFormSealsAndKeepsTheLatestText) {
  PgSession s(pg_.conninfo());
  const std::string id = new_uuid();
  json task = {{"id", id},       {"user_id", a_},          {"title", "First title"},
               {"status", "todo"}, {"description", nullptr}, {"version", 1}};
  s.begin_as(a_);
  insert_only(s, "tasks", task);
  s.commit();

  auto readback = [&] {
    s.begin_as(a_);
    json r = select_row(s, "tasks_decrypted", id);
    s.rollback();
    return r;
  };

  // Whole-record upsert (the update path of INSERT ... ON CONFLICT).
  task["title"] = "Second title";
  task["description"] = "Now with a description";
  task["version"] = 2;
  s.begin_as(a_);
  upsert_record(s, "tasks", task);
  s.commit();
  EXPECT_EQ(readback()["title"], "Second title");
  EXPECT_EQ(readback()["description"], "Now with a description");
  EXPECT_EQ(readback()["version"], 2);

  // An update of other columns leaves the sealed texts as they are.
  const std::string sealed_before = raw_row("tasks", id);
  s.begin_as(a_);
  s.exec("UPDATE public.tasks SET status = 'done' WHERE id = $1::uuid", {id});
  s.commit();
  EXPECT_EQ(readback()["title"], "Second title");
  EXPECT_EQ(json::parse(raw_row("tasks", id))["title"], json::parse(sealed_before)["title"]);

  // A plain update of the text, and clearing the description.
  s.begin_as(a_);
  s.exec("UPDATE public.tasks SET title = 'Third title', description = NULL WHERE id = $1::uuid", {id});
  s.commit();
  EXPECT_EQ(readback()["title"], "Third title");
  EXPECT_TRUE(readback()["description"].is_null());
  EXPECT_EQ(raw_row("tasks", id).find("Third title"), std::string::npos);
}

TEST_F(SchemaEncryption, TextThatLooksSealedIsStillTheUsersText) {
  // A user who types the storage marker gets their text back, not a decryption error.
  PgSession s(pg_.conninfo());
  const std::string id = new_uuid();
  s.begin_as(a_);
  insert_only(s, "notes", {{"id", id}, {"user_id", a_}, {"title", "bse1:not really sealed"}, {"content", "x"}});
  s.commit();
  s.begin_as(a_);
  EXPECT_EQ(select_row(s, "notes_decrypted", id)["title"], "bse1:not really sealed");
  s.rollback();
}

TEST_F(SchemaEncryption, AStolenCiphertextPastedIntoARowStaysCiphertext) {
  // Someone holding a copy of another user's stored text (a backup, a leaked dump) writes it
  // into a row of their own, by every write form, hoping to read it back decrypted.
  const std::string victim = pg_.create_user("victim@example.org");
  PgSession s(pg_.conninfo());
  const std::string secret_id = new_uuid();
  s.begin_as(victim);
  insert_only(s, "notes", {{"id", secret_id}, {"user_id", victim}, {"title", "Victim's diagnosis"}, {"content", "x"}});
  s.commit();
  const std::string stolen = json::parse(raw_row("notes", secret_id))["title"];
  ASSERT_EQ(stolen.rfind("bse1:", 0), 0u);

  const std::string id = new_uuid();
  json note = {{"id", id}, {"user_id", a_}, {"title", stolen}, {"content", "y"}};
  auto read_title = [&] {
    s.begin_as(a_);
    json r = select_row(s, "notes_decrypted", id);
    s.rollback();
    return r["title"];
  };
  s.begin_as(a_);
  insert_only(s, "notes", note);
  s.commit();
  EXPECT_EQ(read_title(), stolen);
  note["content"] = "z";
  s.begin_as(a_);
  upsert_record(s, "notes", note);
  s.commit();
  EXPECT_EQ(read_title(), stolen);
  s.begin_as(a_);
  s.exec("UPDATE public.notes SET title = $2 WHERE id = $1::uuid", {id, stolen});
  s.commit();
  EXPECT_EQ(read_title(), stolen);

  // A fresh upsert still seals once: its update half keeps what its insert half sealed.
  const std::string other = new_uuid();
  s.begin_as(a_);
  upsert_record(s, "notes", {{"id", other}, {"user_id", a_}, {"title", "Mine"}, {"content", "c"}});
  upsert_record(s, "notes", {{"id", other}, {"user_id", a_}, {"title", "Mine again"}, {"content", "c"}});
  s.commit();
  s.begin_as(a_);
  EXPECT_EQ(select_row(s, "notes_decrypted", other)["title"], "Mine again");
  s.rollback();
}

TEST_F(SchemaEncryption, WrongOrMissingKeyIsAnErrorNotGarbage) {
  PgSession s(pg_.conninfo());
  const std::string id = new_uuid();
  s.begin_as(a_);
  insert_only(s, "notes", {{"id", id}, {"user_id", a_}, {"title", "Private"}, {"content", "Body"}});
  s.commit();

  struct KeyCase {
    const char* name;
    std::string setting;
    std::string sqlstate;  // expected; empty = any error
  } cases[] = {
      {"wrong key", "0000000000000000000000000000000000000000", ""},
      {"empty key", "", "BRK01"},
      {"short key", "abc", "BRK01"},
  };
  for (const auto& c : cases) {
    s.begin_as(a_);
    s.exec("SELECT set_config('brindle.encryption_key', $1, true)", {c.setting});
    try {
      auto r = s.exec("SELECT title FROM public.notes_decrypted WHERE id = $1::uuid", {id});
      ADD_FAILURE() << c.name << ": read gave " << (r.empty() ? "no row" : r.rows[0][0].value_or("NULL"));
    } catch (const SqlError& e) {
      if (!c.sqlstate.empty()) EXPECT_EQ(e.sqlstate(), c.sqlstate) << c.name << ": " << e.what();
    }
    s.rollback();
    // Writing without a usable key is refused too (nothing stored in the clear).
    if (!c.sqlstate.empty()) {
      s.begin_as(a_);
      s.exec("SELECT set_config('brindle.encryption_key', $1, true)", {c.setting});
      EXPECT_THROW(insert_only(s, "notes", {{"id", new_uuid()}, {"user_id", a_}, {"title", "Leak?"}}), SqlError)
          << c.name;
      s.rollback();
    }
  }
  EXPECT_EQ(pg_.exec("SELECT count(*) FROM public.notes").rows[0][0], "1");
}

}  // namespace
