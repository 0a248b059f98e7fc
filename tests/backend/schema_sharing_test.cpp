// Sharing: a share gives its recipient what its permission says on one note or task
// (read; write: also change; admin: also share and delete), comments follow what their
// author can see, and notifications are written by the backend from shares and mentions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/pg_cluster.h"
#include "support/rest_like.h"

using nlohmann::json;
using namespace brindle::testing;

namespace {

// Each test starts from a reset cluster with three users, where only the owner has a note titled
// "Plan" and a task titled "Shared task". The helpers below share those two rows and probe what
// one user can do to them, each in a session of its own.
class SchemaSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first so that users, shares and notifications left by an earlier test cannot
    // change what this one counts.
    pg_.reset();
    owner_ = pg_.create_user("owner@example.org");
    guest_ = pg_.create_user("guest@example.org");
    other_ = pg_.create_user("other@example.org");
    PgSession s(pg_.conninfo());
    s.begin_as(owner_);
    note_ = new_uuid();
    insert_only(s, "notes", {{"id", note_}, {"user_id", owner_}, {"title", "Plan"}, {"content", "Secret plan"}});
    task_ = new_uuid();
    insert_only(s, "tasks", {{"id", task_}, {"user_id", owner_}, {"title", "Shared task"}});
    // Without this commit the note and task would stay invisible to the separate sessions that
    // share() and access() open.
    s.commit();
  }

  // Always inserts as owner_ with owner_id set to owner_, and commits in a fresh session, so the
  // share is in force for every later session. The permission string is passed through as given
  // ("read", "write" or "admin" in these tests).
  void share(const std::string& type, const std::string& id, const std::string& with, const std::string& permission) {
    PgSession s(pg_.conninfo());
    s.begin_as(owner_);
    insert_only(s, "shares", {{"id", new_uuid()}, {"resource_type", type}, {"resource_id", id}, {"owner_id", owner_},
                              {"shared_with_user_id", with}, {"permission", permission}});
    s.commit();
  }

  // What `user` can do to the note: read it (through the view), change it, delete it.
  struct Access {
    bool read, write, remove;
  };
  // Each of the three probes runs in its own transaction and is rolled back, so a successful
  // update or delete never persists and cannot affect the next probe or the next case.
  Access access(const std::string& user, const std::string& type, const std::string& id) {
    // Any type other than "note" maps to the tasks table.
    const std::string table = type == "note" ? "notes" : "tasks";
    PgSession s(pg_.conninfo());
    // The empty braces start all three flags as false, so a probe that throws, or that finds no
    // row, leaves its flag false.
    Access a{};
    s.begin_as(user);
    json row = select_row(s, table + "_decrypted", id);
    // A hidden row comes back as null. Comparing the title with the fixture titles also requires
    // the decrypted view to give the plain title, not just a row.
    a.read = !row.is_null() && (row["title"] == "Plan" || row["title"] == "Shared task");
    s.rollback();
    s.begin_as(user);
    try {
      // The version bump is a change that matters to no test. affected == 1 counts as a write;
      // both a row filtered out (zero rows) and an SqlError leave write false.
      a.write = s.exec("UPDATE public." + table + " SET version = version + 1 WHERE id = $1::uuid", {id}).affected == 1;
    } catch (const SqlError&) {
    }
    s.rollback();
    s.begin_as(user);
    try {
      // Same rule as the update: only one deleted row counts, and the rollback below restores it.
      a.remove = s.exec("DELETE FROM public." + table + " WHERE id = $1::uuid", {id}).affected == 1;
    } catch (const SqlError&) {
    }
    s.rollback();
    return a;
  }

  PgCluster& pg_ = PgCluster::shared();
  std::string owner_, guest_, other_, note_, task_;
};

// Four cases, from no share at all (nullptr) up to admin, run against both the note and the task,
// so the same permission rules are checked on each resource type.
TEST_F(SchemaSharing, PermissionDecidesWhatTheRecipientMayDo) {
  struct Case {
    const char* permission;
    Access expected;
  } cases[] = {
      {nullptr, {false, false, false}},
      {"read", {true, false, false}},
      {"write", {true, true, false}},
      {"admin", {true, true, true}},
  };
  for (const std::string type : {"note", "task"}) {
    const std::string id = type == "note" ? note_ : task_;
    for (const auto& c : cases) {
      // All shares are cleared on the cluster's own connection before each case, so a case sees
      // either no share or exactly the one it makes.
      pg_.exec("DELETE FROM public.shares");
      if (c.permission) share(type, id, guest_, c.permission);
      Access got = access(guest_, type, id);
      // For example "note/write" or "task/none", attached to each failure so the failing case can
      // be identified.
      const std::string label = type + "/" + (c.permission ? c.permission : "none");
      EXPECT_EQ(got.read, c.expected.read) << label;
      EXPECT_EQ(got.write, c.expected.write) << label;
      EXPECT_EQ(got.remove, c.expected.remove) << label;
      // A third user gains nothing from someone else's share.
      Access third = access(other_, type, id);
      // other_ never receives a share in this test, so all three flags must be false whatever the
      // guest was given.
      EXPECT_FALSE(third.read || third.write || third.remove) << label;
    }
  }
}

// The guest holds write, upserts the whole note with its own id in user_id, and the test expects
// the title to change while user_id stays owner_, so the stored owner is not taken from the
// client's record.
TEST_F(SchemaSharing, EditingASharedNoteLeavesItWithItsOwner) {
  share("note", note_, guest_, "write");
  // The guest's client sends the whole record with its own id as user_id.
  PgSession s(pg_.conninfo());
  s.begin_as(guest_);
  upsert_record(s, "notes", {{"id", note_}, {"user_id", guest_}, {"title", "Plan v2"}, {"content", "Better plan"},
                             {"version", 2}});
  s.commit();
  s.begin_as(owner_);
  json row = select_row(s, "notes_decrypted", note_);
  s.rollback();
  EXPECT_EQ(row["title"], "Plan v2");
  EXPECT_EQ(row["user_id"], owner_);
}

TEST_F(SchemaSharing, OnlyOwnersAndAdminsShare) {
  PgSession s(pg_.conninfo());
  // Commits on success and rolls back on SqlError, returning whether the share was accepted; the
  // one session s is reused across calls.
  auto try_share = [&](const std::string& as, const std::string& owner_field, const std::string& with) {
    s.begin_as(as);
    try {
      insert_only(s, "shares", {{"id", new_uuid()}, {"resource_type", "note"}, {"resource_id", note_},
                                {"owner_id", owner_field}, {"shared_with_user_id", with}, {"permission", "write"}});
      s.commit();
      return true;
    } catch (const SqlError& e) {
      s.rollback();
      return false;
    }
  };
  // These three refusals cover a stranger sharing the note with themselves, a stranger forging the
  // owner's id in owner_id, and the owner naming themselves as recipient.
  EXPECT_FALSE(try_share(other_, other_, other_)) << "sharing someone else's note with oneself";
  EXPECT_FALSE(try_share(other_, owner_, other_)) << "sharing in the owner's name";
  EXPECT_FALSE(try_share(owner_, owner_, owner_)) << "sharing with oneself";
  share("note", note_, guest_, "read");
  // With read only, the guest cannot pass the note on even when it names itself as owner_id. Once
  // its share is raised to admin on the cluster connection, the same call succeeds, and other_ can
  // then read the note.
  EXPECT_FALSE(try_share(guest_, guest_, other_)) << "a reader passing it on";
  pg_.exec("UPDATE public.shares SET permission = 'admin' WHERE shared_with_user_id = $1::uuid", {guest_});
  EXPECT_TRUE(try_share(guest_, guest_, other_)) << "an admin passing it on";
  EXPECT_TRUE(access(other_, "note", note_).read);

  // A recipient cannot raise their own permission.
  pg_.exec("DELETE FROM public.shares");
  share("note", note_, guest_, "read");
  s.begin_as(guest_);
  // The update affects zero rows rather than raising, so the recipient's own share is filtered out
  // of what it may update instead of rejected with an error.
  EXPECT_EQ(s.exec("UPDATE public.shares SET permission = 'admin' WHERE shared_with_user_id = $1::uuid", {guest_})
                .affected,
            0);
  s.rollback();
  EXPECT_FALSE(access(guest_, "note", note_).write);
}

TEST_F(SchemaSharing, CommentsFollowWhatTheAuthorCanSee) {
  share("note", note_, guest_, "read");
  PgSession s(pg_.conninfo());
  // Returns true when the insert commits, false when it raises; user_id is always the acting user.
  auto comment = [&](const std::string& as) {
    s.begin_as(as);
    try {
      insert_only(s, "comments", {{"id", new_uuid()}, {"resource_type", "note"}, {"resource_id", note_},
                                  {"user_id", as}, {"content", "Nice"}, {"mentions", json::array()}});
      s.commit();
      return true;
    } catch (const SqlError&) {
      s.rollback();
      return false;
    }
  };
  EXPECT_TRUE(comment(owner_));
  EXPECT_TRUE(comment(guest_));   // a reader may comment
  EXPECT_FALSE(comment(other_));  // a stranger may not
  auto visible = [&](const std::string& as) {
    s.begin_as(as);
    // scalar returns an optional, dereferenced on return; the count is read in a rolled-back
    // transaction.
    auto n = s.scalar("SELECT count(*) FROM public.comments WHERE resource_id = $1::uuid", {note_});
    s.rollback();
    return *n;
  };
  // Two comments exist, the owner's and the guest's, since the stranger's insert failed; the
  // stranger sees neither.
  EXPECT_EQ(visible(owner_), "2");
  EXPECT_EQ(visible(guest_), "2");
  EXPECT_EQ(visible(other_), "0");

  // The owner may remove the guest's comment; the guest may not remove the owner's.
  s.begin_as(guest_);
  // Both deletions are rolled back, so only the affected counts matter: zero for the guest against
  // the owner's comment, one for the owner against the guest's.
  EXPECT_EQ(s.exec("DELETE FROM public.comments WHERE user_id = $1::uuid", {owner_}).affected, 0);
  s.rollback();
  s.begin_as(owner_);
  EXPECT_EQ(s.exec("DELETE FROM public.comments WHERE user_id = $1::uuid", {guest_}).affected, 1);
  s.rollback();
}

// However a deletion reaches the backend (the author's client may replay it late, follow it with
// a stale edit, or send a comment created and deleted offline in one go), the other people of
// the note read the comment without its words, and the mention notification loses them too.
// A live comment keeps both.
TEST_F(SchemaSharing, ADeletedCommentKeepsNoTextForTheOthers) {
  share("note", note_, guest_, "read");
  PgSession s(pg_.conninfo());
  // Runs one statement as the given user and commits it, so each step of a case lands as a
  // separate client request would.
  auto as = [&](const std::string& user, const std::string& sql, const SqlParams& params) {
    s.begin_as(user);
    s.exec(sql, params);
    s.commit();
  };
  // Inserts a guest comment that mentions the owner; deleted_at is set only when given, so the
  // plain path leaves the column out of the record.
  auto add = [&](const std::string& id, const std::string& text, const char* deleted_at = nullptr) {
    s.begin_as(guest_);
    json row = {{"id", id}, {"resource_type", "note"}, {"resource_id", note_}, {"user_id", guest_},
                {"content", text}, {"mentions", json::array({owner_})}};
    if (deleted_at) row["deleted_at"] = deleted_at;
    insert_only(s, "comments", row);
    s.commit();
  };
  const char* soft_delete = "UPDATE public.comments SET deleted_at = now() WHERE id = $1::uuid";
  struct Case {
    const char* what;
    std::function<void(const std::string& id, const std::string& text)> writes;
    // Only the owner's hard delete sets this to false, since the row is then gone instead of
    // blanked.
    bool row_kept = true;
  } cases[] = {
      {"deleted", [&](auto& id, auto& text) { add(id, text); as(guest_, soft_delete, {id}); }},
      {"edited after its deletion",
       [&](auto& id, auto& text) {
         add(id, text);
         as(guest_, soft_delete, {id});
         // A stale edit arriving after the soft delete, which tries to put text back into the
         // comment.
         as(guest_, "UPDATE public.comments SET content = $2, is_edited = true WHERE id = $1::uuid", {id, text + " again"});
       }},
      {"sent already deleted", [&](auto& id, auto& text) { add(id, text, "2026-03-01T10:00:00Z"); }},
      {"removed by the note's owner",
       [&](auto& id, auto& text) {
         add(id, text);
         as(owner_, "DELETE FROM public.comments WHERE id = $1::uuid", {id});
       },
       false},
  };
  // Added before the cases so that, at the end, its text and its mention notification show that
  // blanking deleted comments reaches only those comments.
  const std::string live = new_uuid();
  add(live, "Still here @owner");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The text embeds the case name, e.g. "Secret remark, deleted", and all of them share the
    // prefix matched by the LIKE below, so that count covers every case run so far.
    const std::string id = new_uuid(), text = std::string("Secret remark, ") + c.what;
    c.writes(id, text);
    // Read as the owner, who is both the mentioned user and the person other than the author; a
    // kept row must show an empty content and an empty mentions array.
    s.begin_as(owner_);
    auto row = s.exec("SELECT content, mentions::text FROM public.comments WHERE id = $1::uuid", {id});
    s.rollback();
    if (c.row_kept) {
      // ASSERT ends the whole test on a missing row, since the at() calls below would read
      // nothing.
      ASSERT_EQ(row.size(), 1u);
      EXPECT_EQ(row.at(0, "content"), "");
      EXPECT_EQ(row.at(0, "mentions"), "[]");
    } else {
      EXPECT_TRUE(row.empty());
    }
    EXPECT_EQ(*pg_.exec("SELECT count(*) FROM public.resource_notifications WHERE content LIKE 'Secret remark%'").rows[0][0],
              "0");
  }
  s.begin_as(owner_);
  // string_agg joins the content of every mention notification with '|' and skips nulls, so
  // matching the live text alone shows no other mention notification with non-null content
  // remains.
  EXPECT_EQ(s.scalar("SELECT content FROM public.comments WHERE id = $1::uuid", {live}), "Still here @owner");
  EXPECT_EQ(s.scalar("SELECT string_agg(content, '|') FROM public.resource_notifications WHERE notification_type = 'mention'"),
            "Still here @owner");
  s.rollback();
}

TEST_F(SchemaSharing, NotificationsAreWrittenByTheBackendOnly) {
  PgSession s(pg_.conninfo());
  // A client may not write one, to anyone, even in its own name.
  s.begin_as(owner_);
  // Refused even though actor_id is the acting owner and the target is a real reader of the note.
  EXPECT_THROW(insert_only(s, "resource_notifications",
                           {{"id", new_uuid()}, {"user_id", guest_}, {"resource_type", "note"}, {"resource_id", note_},
                            {"notification_type", "share"}, {"actor_id", owner_}, {"content", "Click here"}}),
               SqlError);
  s.rollback();

  // A share notifies its recipient, with the permission as text.
  share("note", note_, guest_, "write");
  // A comment notifies the mentioned users who can read the note (the author and a stranger are
  // left out), with the comment's first 100 characters.
  const std::string long_text = "Regarde ceci " + std::string(200, 'x');
  s.begin_as(owner_);
  // The text is "Regarde ceci " plus 200 'x', 213 characters in all, so truncation to 100 is
  // visible. Of the four mentions only guest_ qualifies: other_ cannot read, owner_ is the author,
  // and the non-uuid string must not make the insert fail.
  insert_only(s, "comments", {{"id", new_uuid()}, {"resource_type", "note"}, {"resource_id", note_}, {"user_id", owner_},
                              {"content", long_text}, {"mentions", json::array({guest_, other_, owner_, "not-a-uuid"})}});
  s.commit();
  // Descending order puts "share" before "mention", which fixes the row indices used below.
  auto rows = pg_.exec("SELECT user_id::text, actor_id::text, notification_type, content FROM public.resource_notifications "
                       "ORDER BY notification_type DESC");
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.at(0, "user_id"), guest_);
  EXPECT_EQ(rows.at(0, "notification_type"), "share");
  EXPECT_EQ(rows.at(0, "actor_id"), owner_);
  EXPECT_EQ(rows.at(0, "content"), "write");
  EXPECT_EQ(rows.at(1, "user_id"), guest_);
  EXPECT_EQ(rows.at(1, "notification_type"), "mention");
  EXPECT_EQ(rows.at(1, "content"), long_text.substr(0, 100));

  // The recipient marks it read but cannot rewrite who sent it or what it says.
  s.begin_as(guest_);
  // The update still affects one row, yet actor_id and content keep their values below, so those
  // two columns are silently kept rather than the statement being rejected.
  EXPECT_EQ(s.exec("UPDATE public.resource_notifications SET read = true, read_at = now(), actor_id = $1::uuid, "
                   "content = 'forged' WHERE notification_type = 'share'",
                   {other_})
                .affected,
            1);
  s.commit();
  auto row = pg_.exec("SELECT read, actor_id::text, content FROM public.resource_notifications WHERE notification_type = 'share'");
  EXPECT_EQ(row.at(0, "read"), "t");
  EXPECT_EQ(row.at(0, "actor_id"), owner_);
  EXPECT_EQ(row.at(0, "content"), "write");
}

// The note carries a share, a guest comment and an embedding (inserted on the cluster connection),
// while the task's share is there to show the deletion only reaches rows of the deleted resource.
TEST_F(SchemaSharing, RemovingANoteTakesItsSharesThreadAndEmbeddingWithIt) {
  share("note", note_, guest_, "read");
  share("task", task_, guest_, "read");
  PgSession s(pg_.conninfo());
  s.begin_as(guest_);
  // No id is given, so the comment relies on the table's default for it.
  insert_only(s, "comments", {{"resource_type", "note"}, {"resource_id", note_}, {"user_id", guest_}, {"content", "Hi"}});
  s.commit();
  pg_.exec("INSERT INTO public.embeddings (user_id, resource_type, resource_id, embedding) "
           "VALUES ($1::uuid, 'note', $2::uuid, '{1,2}')",
           {owner_, note_});
  s.begin_as(owner_);
  EXPECT_EQ(s.exec("DELETE FROM public.notes WHERE id = $1::uuid", {note_}).affected, 1);
  s.commit();
  auto count = [&](const std::string& table) {
    return *pg_.exec("SELECT count(*) FROM public." + table + " WHERE resource_id = $1::uuid", {note_}).rows[0][0];
  };
  // Each count filters on the deleted note's id; afterwards only the task's share is left in the
  // table.
  EXPECT_EQ(count("shares"), "0");
  EXPECT_EQ(count("comments"), "0");
  EXPECT_EQ(count("embeddings"), "0");
  // The task's share is untouched.
  EXPECT_EQ(pg_.exec("SELECT count(*) FROM public.shares").rows[0][0], "1");
}

TEST_F(SchemaSharing, TheResourcesPeopleAreToldOnlyToThoseWhoReadIt) {
  share("note", note_, guest_, "read");
  const std::string third = pg_.create_user("third@example.org");
  share("note", note_, third, "write");
  PgSession s(pg_.conninfo());
  // resource_participants returns a JSON array of objects with an "id"; a null result becomes an
  // empty array, and sorting makes the comparison ignore order.
  auto people = [&](const std::string& as) {
    s.begin_as(as);
    auto v = s.scalar("SELECT public.resource_participants('note', $1::uuid)::text", {note_});
    s.rollback();
    std::vector<std::string> ids;
    for (const auto& p : json::parse(v.value_or("[]"))) ids.push_back(p["id"]);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  std::vector<std::string> all{owner_, guest_, third};
  std::sort(all.begin(), all.end());
  EXPECT_EQ(people(owner_), all);
  // A recipient learns the other recipients, whose share rows stay hidden from them.
  EXPECT_EQ(people(guest_), all);
  s.begin_as(guest_);
  // The guest cannot see third's share row, yet resource_participants above listed third, so the
  // function reports more than the guest's own share rows reveal.
  EXPECT_EQ(*s.scalar("SELECT count(*) FROM public.shares WHERE shared_with_user_id = $1::uuid", {third}), "0");
  s.rollback();
  // Someone who cannot read the note learns nobody.
  EXPECT_TRUE(people(other_).empty());
}

TEST_F(SchemaSharing, AShareKeepsItsResourceOwnerAndRecipient) {
  share("note", note_, guest_, "read");
  const std::string other_note = new_uuid();
  PgSession s(pg_.conninfo());
  s.begin_as(owner_);
  insert_only(s, "notes", {{"id", other_note}, {"user_id", owner_}, {"title", "Other"}});
  s.commit();
  // The owner changes the permission; pointing the share elsewhere changes nothing else.
  s.begin_as(owner_);
  // The update has no WHERE and there is one share, so it reaches exactly that row; only the
  // permission takes effect, and the other three columns keep their values, as read back below.
  EXPECT_EQ(s.exec("UPDATE public.shares SET permission = 'write', resource_id = $1::uuid, shared_with_user_id = $2::uuid, "
                   "owner_id = $2::uuid",
                   {other_note, other_})
                .affected,
            1);
  s.commit();
  auto row = pg_.exec("SELECT permission, resource_id::text, shared_with_user_id::text, owner_id::text FROM public.shares");
  EXPECT_EQ(row.at(0, "permission"), "write");
  EXPECT_EQ(row.at(0, "resource_id"), note_);
  EXPECT_EQ(row.at(0, "shared_with_user_id"), guest_);
  EXPECT_EQ(row.at(0, "owner_id"), owner_);
  // other_ gained nothing on the second note from the attempted redirection.
  EXPECT_FALSE(access(other_, "note", other_note).read);
}

}  // namespace
