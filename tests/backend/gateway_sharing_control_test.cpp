// Who controls shared things, through brindle-backend as the application calls it: removing a
// shared note or task (setting deleted_at) is for its owner and 'admin' recipients; the owner
// sees, changes and revokes every share of their resource, including those an admin recipient
// passed on, and revoking someone ends what they passed on; a published template its author
// deleted is no longer offered to anyone else.
#include <gmock/gmock.h>

#include <algorithm>

#include "gateway_harness.h"
#include "support/rest_like.h"

namespace brindle::testing {
namespace {

using nlohmann::json;

class SharingControlTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    owner_ = make_user("owner@example.test");
    alice_ = make_user("alice@example.test");
    bob_ = make_user("bob@example.test");
    carol_ = make_user("carol@example.test");
  }

  // A note or task of the owner's; answers its id.
  std::string create(const std::string& type, const std::string& title) {
    const std::string id = new_uuid();
    json row = {{"id", id}, {"user_id", owner_.id}, {"title", title}};
    auto r = post("/rest/v1/" + table(type), row, as(owner_.token));
    EXPECT_EQ(r.status, 201) << r.body;
    return id;
  }
  static std::string table(const std::string& type) { return type == "note" ? "notes" : "tasks"; }

  // `from` shares the resource with `to` in their own name; answers the response.
  HttpResponse share(const User& from, const User& to, const std::string& type, const std::string& id,
                     const std::string& permission) {
    return post("/rest/v1/shares?select=id",
                {{"resource_type", type}, {"resource_id", id}, {"owner_id", from.id}, {"shared_with_user_id", to.id},
                 {"permission", permission}},
                with(as(from.token), {{"Prefer", "return=representation"}, {"Accept", "application/vnd.pgrst.object+json"}}));
  }
  std::string share_id(const User& from, const User& to, const std::string& type, const std::string& id,
                       const std::string& permission) {
    auto r = share(from, to, type, id, permission);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.json()["id"].get<std::string>() : std::string();
  }

  HttpResponse patch(const std::string& target, const json& body, const User& user) {
    return http().request("PATCH", target, body.dump(),
                          with(as(user.token), {{"Content-Type", "application/json"}, {"Prefer", "return=representation"}}));
  }
  HttpResponse remove(const std::string& target, const User& user) {
    return http().request("DELETE", target, "", with(as(user.token), {{"Prefer", "return=representation"}}));
  }

  // The shares of a resource `user` is shown: "granter>recipient:permission", sorted.
  std::vector<std::string> shares_seen(const User& user, const std::string& id) {
    auto r = get("/rest/v1/shares?select=owner_id,shared_with_user_id,permission&resource_id=eq." + id, as(user.token));
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    for (const auto& row : r.json())
      out.push_back(name(row["owner_id"]) + ">" + name(row["shared_with_user_id"]) + ":" +
                    row["permission"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string name(const std::string& id) const {
    for (const User* u : {&owner_, &alice_, &bob_, &carol_})
      if (u->id == id) return u->email.substr(0, u->email.find('@'));
    return id;
  }
  bool reads(const User& user, const std::string& type, const std::string& id) {
    auto r = get("/rest/v1/" + table(type) + "_decrypted?select=id&id=eq." + id, as(user.token));
    return r.status == 200 && r.json().size() == 1;
  }
  bool writes(const User& user, const std::string& type, const std::string& id) {
    auto r = patch("/rest/v1/" + table(type) + "?id=eq." + id, {{"title", "by " + user.email}}, user);
    return r.status == 200 && r.json().size() == 1;
  }
  std::string deleted_at(const std::string& type, const std::string& id) {
    return cluster()
        .exec("SELECT coalesce(deleted_at::text, '') FROM public." + table(type) + " WHERE id = $1::uuid", {id})
        .rows[0][0]
        .value_or("");
  }

  User owner_, alice_, bob_, carol_;
};

TEST_F(SharingControlTest, OnlyTheOwnerAndAdminRecipientsDeleteOrRestore) {
  enum class Outcome { kRefused, kHidden, kDone };
  struct Case {
    const char* permission;  // nullptr: the owner themself
    Outcome outcome;
  } cases[] = {
      {"read", Outcome::kHidden},    // no right to change the row at all: nothing matches
      {"write", Outcome::kRefused},  // may edit, but removing is refused by name
      {"admin", Outcome::kDone},
      {nullptr, Outcome::kDone},
  };
  for (const std::string type : {"note", "task"}) {
    for (const auto& c : cases) {
      const std::string label = type + "/" + (c.permission ? c.permission : "owner");
      SCOPED_TRACE(label);
      const std::string id = create(type, "Plan " + label);
      const User& who = c.permission ? alice_ : owner_;
      if (c.permission) share_id(owner_, alice_, type, id, c.permission);
      const std::string target = "/rest/v1/" + table(type) + "?id=eq." + id;

      // Removal, as the application does it.
      auto r = patch(target, {{"deleted_at", "2026-03-01T10:00:00.000Z"}}, who);
      switch (c.outcome) {
        case Outcome::kRefused:
          EXPECT_EQ(r.status, 403) << r.body;
          EXPECT_EQ(r.json()["code"], "42501");
          EXPECT_THAT(r.json()["message"].get<std::string>(), ::testing::HasSubstr("only the owner or an admin"));
          EXPECT_EQ(deleted_at(type, id), "");
          break;
        case Outcome::kHidden:
          EXPECT_EQ(r.status, 200) << r.body;
          EXPECT_TRUE(r.json().empty());
          EXPECT_EQ(deleted_at(type, id), "");
          break;
        case Outcome::kDone:
          EXPECT_EQ(r.status, 200) << r.body;
          EXPECT_EQ(r.json().size(), 1u);
          EXPECT_NE(deleted_at(type, id), "");
          break;
      }

      // Restoring what the owner removed follows the same rule.
      ASSERT_EQ(patch(target, {{"deleted_at", "2026-03-02T10:00:00.000Z"}}, owner_).status, 200);
      r = patch(target, {{"deleted_at", nullptr}}, who);
      EXPECT_EQ(deleted_at(type, id).empty(), c.outcome == Outcome::kDone) << r.body;
      if (c.outcome == Outcome::kRefused) {
        EXPECT_EQ(r.status, 403);
      }
    }
  }
}

TEST_F(SharingControlTest, AWriteRecipientStillEditsButNeverMovesTheRecordOrItsOwner) {
  const std::string id = create("note", "Minutes");
  share_id(owner_, alice_, "note", id, "write");
  ASSERT_EQ(patch("/rest/v1/notes?id=eq." + id, {{"deleted_at", "2026-03-02T10:00:00.000Z"}}, owner_).status, 200);
  const std::string removed = deleted_at("note", id);

  // The whole record as a client sends it back, removal moment unchanged (to the millisecond),
  // its own id as owner: the edit is taken, the owner stays.
  auto stored = get("/rest/v1/notes?select=deleted_at&id=eq." + id, as(alice_.token)).json()[0];
  auto r = post("/rest/v1/notes",
                {{"id", id}, {"user_id", alice_.id}, {"title", "Minutes v2"}, {"deleted_at", stored["deleted_at"]}},
                with(as(alice_.token), {{"Prefer", "resolution=merge-duplicates,return=representation"}}));
  EXPECT_EQ(r.status, 201) << r.body;
  auto row = cluster().exec("SELECT user_id::text, deleted_at::text FROM public.notes WHERE id = $1::uuid", {id});
  EXPECT_EQ(row.at(0, "user_id"), owner_.id);
  EXPECT_EQ(row.at(0, "deleted_at"), removed);

  // The same upsert bringing the note back is refused, and changes nothing.
  r = post("/rest/v1/notes", {{"id", id}, {"user_id", alice_.id}, {"title", "Minutes v3"}, {"deleted_at", nullptr}},
           with(as(alice_.token), {{"Prefer", "resolution=merge-duplicates"}}));
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(deleted_at("note", id), removed);
  r = get("/rest/v1/notes_decrypted?select=title&id=eq." + id, as(owner_.token));
  EXPECT_EQ(r.json()[0]["title"], "Minutes v2");
}

TEST_F(SharingControlTest, TheOwnerSeesChangesAndRevokesEveryShareAndRevokingEndsWhatWasPassedOn) {
  for (const std::string type : {"note", "task"}) {
    SCOPED_TRACE(type);
    const std::string id = create(type, "Roadmap");
    // owner -> alice (admin) -> bob (admin) -> carol (read); a second resource of the owner's,
    // shared with bob directly, must come out of the revocation untouched.
    const std::string to_alice = share_id(owner_, alice_, type, id, "admin");
    share_id(alice_, bob_, type, id, "admin");
    const std::string to_carol = share_id(bob_, carol_, type, id, "read");
    const std::string other = create(type, "Other");
    share_id(owner_, bob_, type, other, "read");

    // The owner sees every share with its granter; so does an admin recipient.
    const std::vector<std::string> chain = {"alice>bob:admin", "bob>carol:read", "owner>alice:admin"};
    EXPECT_EQ(shares_seen(owner_, id), chain);
    EXPECT_EQ(shares_seen(alice_, id), chain);
    // A reader sees only their own.
    EXPECT_EQ(shares_seen(carol_, id), std::vector<std::string>{"bob>carol:read"});
    // The owner can name each granter and recipient.
    for (const User* u : {&alice_, &bob_, &carol_}) {
      auto p = get("/rest/v1/profiles_public?select=email&id=eq." + u->id, as(owner_.token));
      ASSERT_EQ(p.json().size(), 1u) << u->email;
      EXPECT_EQ(p.json()[0]["email"], u->email);
    }

    // The owner changes a share they did not grant, by its id.
    auto r = patch("/rest/v1/shares?id=eq." + to_carol, {{"permission", "write"}}, owner_);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().size(), 1u);
    EXPECT_TRUE(writes(carol_, type, id));

    // Nobody makes the owner a recipient of their own resource.
    r = share(alice_, owner_, type, id, "read");
    EXPECT_EQ(r.status, 403) << r.body;

    // Revoking alice, the owner ends bob's and carol's access too, in the same request.
    r = remove("/rest/v1/shares?id=eq." + to_alice, owner_);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().size(), 1u);
    EXPECT_TRUE(shares_seen(owner_, id).empty());
    for (const User* u : {&alice_, &bob_, &carol_}) {
      EXPECT_FALSE(reads(*u, type, id)) << u->email;
      EXPECT_FALSE(writes(*u, type, id)) << u->email;
    }
    // Alice cannot give anyone access again, not even to someone just revoked.
    for (const User* u : {&bob_, &carol_}) {
      r = share(alice_, *u, type, id, "admin");
      EXPECT_EQ(r.status, 403) << u->email << " " << r.body;
    }
    EXPECT_TRUE(shares_seen(owner_, id).empty());
    // The other resource's share is untouched.
    EXPECT_EQ(shares_seen(owner_, other), std::vector<std::string>{"owner>bob:read"});
    EXPECT_TRUE(reads(bob_, type, other));
  }
}

TEST_F(SharingControlTest, RevokingASecondLevelShareEndsOnlyWhatHangsBelowIt) {
  const std::string id = create("note", "Budget");
  share_id(owner_, alice_, "note", id, "admin");
  const std::string to_bob = share_id(alice_, bob_, "note", id, "admin");
  share_id(bob_, carol_, "note", id, "write");

  // The owner revokes bob's share, which alice granted: carol's (granted by bob) goes with it.
  auto r = remove("/rest/v1/shares?id=eq." + to_bob, owner_);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(shares_seen(owner_, id), std::vector<std::string>{"owner>alice:admin"});
  EXPECT_TRUE(reads(alice_, "note", id));
  EXPECT_FALSE(reads(bob_, "note", id));
  EXPECT_FALSE(reads(carol_, "note", id));

  // A recipient giving their share up ends what they passed on as well.
  share_id(alice_, bob_, "note", id, "admin");
  share_id(bob_, carol_, "note", id, "read");
  r = remove("/rest/v1/shares?shared_with_user_id=eq." + bob_.id + "&resource_id=eq." + id, bob_);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(shares_seen(owner_, id), std::vector<std::string>{"owner>alice:admin"});
  EXPECT_FALSE(reads(carol_, "note", id));
}

TEST_F(SharingControlTest, ADeletedPublishedTemplateIsPrivateAgain) {
  const std::string id = new_uuid();
  auto r = post("/rest/v1/project_templates", {{"id", id}, {"user_id", owner_.id}, {"name", "Plan public"}, {"is_public", true}},
                as(owner_.token));
  ASSERT_EQ(r.status, 201) << r.body;
  auto seen_by = [&](const User& u) {
    auto g = get("/rest/v1/project_templates?select=id&id=eq." + id, as(u.token));
    EXPECT_EQ(g.status, 200) << g.body;
    return g.json().size() == 1;
  };
  auto use = [&](const User& u) { return post("/rest/v1/rpc/increment_template_usage", {{"template_uuid", id}}, as(u.token)); };
  EXPECT_TRUE(seen_by(alice_));

  ASSERT_EQ(patch("/rest/v1/project_templates?id=eq." + id, {{"deleted_at", "2026-03-01T10:00:00.000Z"}}, owner_).status, 200);
  EXPECT_FALSE(seen_by(alice_));
  EXPECT_TRUE(seen_by(owner_));  // the author still has it (until the purge)
  r = use(alice_);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.json().is_null());
  // The official templates stay offered to everyone.
  auto official = get("/rest/v1/project_templates?select=id&is_predefined=eq.true", as(alice_.token));
  EXPECT_EQ(official.json().size(), 3u);

  // Restored, it is public again.
  ASSERT_EQ(patch("/rest/v1/project_templates?id=eq." + id, {{"deleted_at", nullptr}}, owner_).status, 200);
  EXPECT_TRUE(seen_by(alice_));
}

}  // namespace
}  // namespace brindle::testing
