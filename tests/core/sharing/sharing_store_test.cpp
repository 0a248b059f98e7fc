// Shares, comments and notifications against a throwaway brindle-backend: the write path and its
// replay, mention resolution, revocations that must not be lost, and the live notification feed.
#include <algorithm>
#include <cctype>

#include "planning/stores_fixture.h"
#include "sharing/mentions.h"
#include "sharing/notifications_store.h"
#include "sharing/sharing_store.h"

namespace brindle::stores_testing {
namespace {

using brindle::testing::PgCluster;

TEST(Mentions, ResolveOnlyAmongTheGivenPeopleEachOnce) {
  const std::vector<Json> people = {
      {{"id", "a"}, {"email", "ann@example.org"}, {"full_name", "Ann Lee"}},
      {{"id", "b"}, {"email", "annie@example.org"}, {"full_name", nullptr}},
      {{"id", "c"}, {"email", "bob@example.org"}, {"full_name", "Bob Annand"}},
  };
  struct Case {
    const char* text;
    std::vector<std::string> ids;
  } cases[] = {
      {"@ann regarde", {"a", "b", "c"}},        // e-mail prefix, and a name containing it
      {"@ann et encore @ann", {"a", "b", "c"}},  // each person once
      {"@annie puis @ann", {"b", "a", "c"}},     // order of first mention
      {"@Ann", {"a", "c"}},                      // e-mail as typed, names without case
      {"@carol", {}},                            // nobody of the resource: nobody notified
      {"écris à @bob_x", {}},                    // the whole word must match
      {"@ seul", {}},
      {"courriel@bob", {"c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sharing::resolve_mentions(c.text, people), c.ids) << c.text;
  EXPECT_EQ(sharing::mention_words("@a, @b_2!@c"), (std::vector<std::string>{"a", "b_2", "c"}));
}

class SharingTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    sharing_ = std::make_unique<sharing::SharingStore>(*ctx_);
    notifications_ = std::make_unique<sharing::NotificationsStore>(*ctx_, client_->auth());
    guest_email_ = "guest" + std::to_string(::getpid()) + "@example.test";
    guest_ = PgCluster::shared().create_user(guest_email_, "guest horse battery", true);
    stranger_email_ = "stranger" + std::to_string(::getpid()) + "@example.test";
    stranger_ = PgCluster::shared().create_user(stranger_email_, "stranger horse battery", true);
    note_ = run(io_, notes_->add_note({{"title", "Plan"}, {"content", "Secret"}}, {}, /*wait=*/true));
  }
  void TearDown() override {
    notifications_.reset();
    sharing_.reset();
    StoresTest::TearDown();
  }

  std::string share(const std::string& with, const std::string& permission = "read") {
    return run(io_, sharing_->create_share({{"resource_type", "note"}, {"resource_id", note_},
                                            {"shared_with_user_id", with}, {"permission", permission}}));
  }
  Json comment(const std::string& text) {
    return run(io_, sharing_->add_comment({{"resource_type", "note"}, {"resource_id", note_}, {"content", text}}));
  }
  // Rows of the backend as its owner sees them, whatever the row rules.
  std::size_t backend_count(const std::string& table, const std::string& where, const std::vector<std::string>& params) {
    auto r = PgCluster::shared().exec("SELECT count(*) AS n FROM public." + table + " WHERE " + where,
                                      brindle::testing::SqlParams(params.begin(), params.end()));
    return std::stoul(r.at(0, "n").value_or("0"));
  }
  std::string local_part(const std::string& email) { return email.substr(0, email.find('@')); }

  std::unique_ptr<sharing::SharingStore> sharing_;
  std::unique_ptr<sharing::NotificationsStore> notifications_;
  std::string guest_, guest_email_, stranger_, stranger_email_, note_;
};

TEST_F(SharingTest, OfflineShareAndCommentAreQueuedThenReplayedBySync) {
  online_.set_online(false);
  const std::string share_id = share(guest_, "write");
  const Json c = comment("  Regarde @" + local_part(guest_email_) + "  ");
  EXPECT_EQ(c["content"], "Regarde @" + local_part(guest_email_));
  for (const auto& [table, id, type] : {std::tuple{&db_->shares, share_id, "share"},
                                        std::tuple{&db_->comments, c["id"].get<std::string>(), "comment"}}) {
    auto local = table->get(id);
    ASSERT_TRUE(local) << type;
    EXPECT_EQ((*local)["synced"], false) << type;
    auto e = entries(type);
    ASSERT_EQ(e.size(), 1u) << type;
    EXPECT_EQ(e[0].operation, "create");
  }
  EXPECT_EQ(backend_count("shares", "id = $1::uuid", {share_id}), 0u);

  online_.set_online(true);
  auto report = run(io_, sharing_->sync_sharing());
  EXPECT_EQ(report.sent, 2);
  EXPECT_TRUE(entries("share").empty());
  EXPECT_TRUE(entries("comment").empty());
  EXPECT_EQ((*db_->shares.get(share_id))["synced"], true);
  EXPECT_EQ((*db_->comments.get(c["id"].get<std::string>()))["synced"], true);
  EXPECT_EQ(backend_count("shares", "id = $1::uuid AND permission = 'write'", {share_id}), 1u);
  // The backend notified the recipient of the share when it took it, in the owner's name.
  EXPECT_EQ(backend_count("resource_notifications", "user_id = $1::uuid AND actor_id = $2::uuid AND notification_type = 'share'",
                          {guest_, user_id_}),
            1u);
}

TEST_F(SharingTest, OfflineEditAndDeleteOfACommentReplayInOrder) {
  const Json c = comment("Premier jet");
  const std::string id = c["id"];
  EXPECT_TRUE(entries("comment").empty());
  online_.set_online(false);
  run(io_, sharing_->update_comment(id, "Second jet"));
  run(io_, sharing_->delete_comment(id));
  EXPECT_EQ(entries("comment").size(), 2u);
  EXPECT_TRUE(sharing_->comments_for("note", note_).empty());
  online_.set_online(true);
  run(io_, sharing_->sync_sharing());
  EXPECT_TRUE(entries("comment").empty());
  // Both took: the comment is edited and deleted, and a deleted comment keeps no text there.
  EXPECT_EQ(backend_count("comments", "id = $1::uuid AND content = '' AND is_edited AND deleted_at IS NOT NULL", {id}), 1u);
}

TEST_F(SharingTest, TheShareDialogFindsPeopleByTheStartOfTheirAddress) {
  auto found = [&](const std::string& text) {
    std::vector<std::string> ids;
    for (const auto& p : run(io_, sharing_->search_users(text, "note", note_))) ids.push_back(p["id"]);
    return ids;
  };
  std::string upper = local_part(stranger_email_);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string> just_stranger{stranger_};
  EXPECT_EQ(found(local_part(stranger_email_)), just_stranger);
  EXPECT_EQ(found(stranger_email_), just_stranger);
  EXPECT_EQ(found(upper), just_stranger);
  EXPECT_TRUE(found("st").empty());                // under 3 characters
  EXPECT_TRUE(found("example.test").empty());      // the middle of an address finds nobody
  EXPECT_TRUE(found(local_part(email_)).empty());  // nor the signed-in user
  // Someone the note is not shared with is found but not listed; once it is shared, they are
  // listed and no longer offered.
  EXPECT_TRUE(run(io_, sharing_->get_profile(guest_)).is_null());
  share(guest_);
  EXPECT_EQ(run(io_, sharing_->get_profile(guest_))["email"], guest_email_);
  EXPECT_TRUE(found(local_part(guest_email_)).empty());
}

TEST_F(SharingTest, MentionsNotifyOnlyThePeopleOfTheResource) {
  share(guest_);
  // The stranger's e-mail matches the word too, but the note is not theirs to read.
  const Json c = comment("@" + local_part(guest_email_) + " et @" + local_part(stranger_email_) + " et @" +
                         local_part(guest_email_));
  EXPECT_EQ(c["mentions"], Json::array({guest_}));
  EXPECT_EQ(backend_count("resource_notifications", "user_id = $1::uuid AND notification_type = 'mention'", {guest_}), 1u);
  EXPECT_EQ(backend_count("resource_notifications", "user_id = $1::uuid", {stranger_}), 0u);
  // The people of the note, as its owner's client learns them.
  auto people = run(io_, sharing_->participants("note", note_));
  std::vector<std::string> ids;
  for (const auto& p : people) ids.push_back(p["id"]);
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> expected{user_id_, guest_};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
}

TEST_F(SharingTest, ARevocationIsNeverLostSilently) {
  const std::string accepted = share(guest_);
  // Taken by the backend: gone there and here.
  EXPECT_EQ(run(io_, sharing_->delete_share(accepted))["pending"], false);
  EXPECT_EQ(backend_count("shares", "id = $1::uuid", {accepted}), 0u);
  EXPECT_TRUE(entries("share").empty());

  // Refused by the backend: the call fails and the share is still listed, with nothing queued.
  const std::string refused = share(guest_);
  PgCluster::shared().exec(
      "CREATE FUNCTION public.refuse_revocation() RETURNS trigger LANGUAGE plpgsql AS "
      "$$ BEGIN RAISE EXCEPTION 'revocations are refused' USING ERRCODE = '42501'; END $$");
  PgCluster::shared().exec("CREATE TRIGGER refuse_revocation BEFORE DELETE ON public.shares "
                           "FOR EACH ROW EXECUTE FUNCTION public.refuse_revocation()");
  EXPECT_THROW(run(io_, sharing_->delete_share(refused)), Error);
  PgCluster::shared().exec("DROP TRIGGER refuse_revocation ON public.shares");
  PgCluster::shared().exec("DROP FUNCTION public.refuse_revocation()");
  EXPECT_EQ(backend_count("shares", "id = $1::uuid", {refused}), 1u);
  EXPECT_TRUE(db_->shares.get(refused));
  EXPECT_EQ(sharing_->shares_for("note", note_).size(), 1u);
  EXPECT_TRUE(entries("share").empty());

  // Out of reach: pending, queued, and carried out by the next "Sync".
  backend_down();
  EXPECT_EQ(run(io_, sharing_->delete_share(refused))["pending"], true);
  EXPECT_EQ(entries("share").size(), 1u);
  EXPECT_EQ(sharing_->shares_state()["error"], "Share revocation is waiting for synchronisation");
  backend_up();
  run(io_, sharing_->sync_sharing());
  EXPECT_EQ(backend_count("shares", "id = $1::uuid", {refused}), 0u);
  EXPECT_TRUE(entries("share").empty());
}

// An admin recipient passed the note on: its owner sees that share too (online and off), changes
// it, and revoking the admin ends it here as the backend does.
TEST_F(SharingTest, TheOwnerSeesAndControlsSharesPassedOnAndARevocationTakesThemAlong) {
  const std::string to_guest = share(guest_, "admin");
  PgCluster::shared().exec(
      "INSERT INTO public.shares (resource_type, resource_id, owner_id, shared_with_user_id, permission) "
      "VALUES ('note', $1::uuid, $2::uuid, $3::uuid, 'read')",
      {note_, guest_, stranger_});
  auto granters = [&] {
    std::vector<std::string> out;
    for (const auto& s : sharing_->shares_for("note", note_))
      out.push_back(s["owner_id"].get<std::string>() + ">" + s["shared_with_user_id"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> both = {user_id_ + ">" + guest_, guest_ + ">" + stranger_};
  std::sort(both.begin(), both.end());
  run(io_, sharing_->fetch_shares("note", note_));
  EXPECT_EQ(granters(), both);
  online_.set_online(false);
  run(io_, sharing_->fetch_shares("note", note_));
  EXPECT_EQ(granters(), both);
  online_.set_online(true);

  std::string passed_on;
  for (const auto& s : sharing_->shares_for("note", note_))
    if (s["owner_id"] == guest_) passed_on = s["id"];
  run(io_, sharing_->update_share(passed_on, {{"permission", "write"}}));
  EXPECT_EQ(backend_count("shares", "id = $1::uuid AND permission = 'write'", {passed_on}), 1u);

  EXPECT_EQ(run(io_, sharing_->delete_share(to_guest))["pending"], false);
  EXPECT_EQ(backend_count("shares", "resource_id = $1::uuid", {note_}), 0u);
  EXPECT_TRUE(sharing_->shares_for("note", note_).empty());
  EXPECT_FALSE(db_->shares.get(passed_on));
  run(io_, sharing_->fetch_shares("note", note_));
  EXPECT_TRUE(sharing_->shares_for("note", note_).empty());
}

// Deleting a note someone shared: only an 'admin' recipient may, and only online; anyone else is
// refused with "forbidden" and the note stays.
TEST_F(SharingTest, OnlyAnAdminRecipientDeletesASharedNote) {
  const std::string id = share(guest_, "read");
  auto deleted = [&] { return backend_count("notes", "id = $1::uuid AND deleted_at IS NOT NULL", {note_}); };
  ASSERT_TRUE(run(io_, client_->auth().sign_in_with_password(guest_email_, "guest horse battery")).ok());
  ASSERT_EQ(client_->auth().user_id(), guest_);
  for (const char* permission : {"read", "write"}) {
    SCOPED_TRACE(permission);
    PgCluster::shared().exec("UPDATE public.shares SET permission = $2 WHERE id = $1::uuid", {id, permission});
    try {
      run(io_, sharing_->delete_shared_resource("note", note_));
      ADD_FAILURE() << "deleted";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), "forbidden");
    }
    EXPECT_EQ(deleted(), 0u);
  }
  PgCluster::shared().exec("UPDATE public.shares SET permission = 'admin' WHERE id = $1::uuid", {id});
  // As an admin, the guest may share it on, but never with its owner: the search leaves them out.
  run(io_, sharing_->fetch_shares("note", note_));
  EXPECT_TRUE(run(io_, sharing_->search_users(email_, "note", note_)).empty());
  online_.set_online(false);
  try {
    run(io_, sharing_->delete_shared_resource("note", note_));
    ADD_FAILURE() << "deleted offline";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "offline");
  }
  online_.set_online(true);
  run(io_, sharing_->delete_shared_resource("note", note_));
  EXPECT_EQ(deleted(), 1u);
}

TEST_F(SharingTest, SharingWithOneselfAndBadPermissionsAreRefusedUnwritten) {
  EXPECT_THROW(share(user_id_), Error);
  EXPECT_THROW(share(guest_, "owner"), Error);
  EXPECT_EQ(db_->shares.count(), 0u);
  EXPECT_TRUE(entries("share").empty());
}

TEST_F(SharingTest, NotificationsArriveLiveAndNeverShowAnotherUsers) {
  run(io_, notifications_->fetch_notifications());
  notifications_->watch();
  ASSERT_TRUE(pump_until(io_, [this] { return notifications_->live(); }));
  // Someone else's notification, then one for the signed-in user, both written by the backend
  // (a note of the guest shared with the stranger, then with the signed-in user).
  const std::string theirs = store::new_uuid_v4();
  PgCluster::shared().exec("INSERT INTO public.notes (id, user_id, title) VALUES ($1::uuid, $2::uuid, 'Theirs')", {theirs, guest_});
  PgCluster::shared().exec("INSERT INTO public.shares (resource_type, resource_id, owner_id, shared_with_user_id, permission) "
                           "VALUES ('note', $1::uuid, $2::uuid, $3::uuid, 'read')",
                           {theirs, guest_, stranger_});
  PgCluster::shared().exec("INSERT INTO public.shares (resource_type, resource_id, owner_id, shared_with_user_id, permission) "
                           "VALUES ('note', $1::uuid, $2::uuid, $3::uuid, 'write')",
                           {theirs, guest_, user_id_});
  ASSERT_TRUE(pump_until(io_, [this] { return notifications_->state()["unreadCount"] == 1; }));
  Json list = notifications_->state()["list"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["user_id"], user_id_);
  EXPECT_EQ(list[0]["notification_type"], "share");
  EXPECT_EQ(list[0]["content"], "write");

  run(io_, notifications_->mark_as_read(list[0]["id"]));
  EXPECT_EQ(notifications_->state()["unreadCount"], 0);
  EXPECT_EQ(backend_count("resource_notifications", "user_id = $1::uuid AND read", {user_id_}), 1u);
  notifications_->unwatch();
  EXPECT_FALSE(notifications_->subscribed());
}

TEST_F(SharingTest, AClientNotificationAlwaysNamesTheSignedInUserAsSender) {
  Json n = run(io_, notifications_->create_notification({{"user_id", guest_}, {"resource_type", "note"},
                                                          {"resource_id", note_}, {"notification_type", "share"},
                                                          {"actor_id", guest_}, {"content", "read"}}));
  EXPECT_EQ(n["actor_id"], user_id_);
  // Addressed to someone else: not in the author's own list.
  EXPECT_TRUE(notifications_->state()["list"].empty());
  EXPECT_EQ(notifications_->state()["unreadCount"], 0);
}

}  // namespace
}  // namespace brindle::stores_testing
