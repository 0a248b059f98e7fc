// /realtime/v1/websocket: joins, heartbeats and row changes pushed only to subscribers allowed
// to read them.
#include <gmock/gmock.h>

#include <thread>

#include "gateway_harness.h"

namespace brindle::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Realtime is enabled for public.tasks with the user_id column before either user or any task
// exists.
class RealtimeTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    cluster().exec("SELECT brindle_realtime.enable('public.tasks', 'user_id')");
    alice_ = make_user("alice@example.test");
    bob_ = make_user("bob@example.test");
  }

  // Each call opens a new socket, passing the URL-encoded anon key and protocol version 1.0.0. The
  // caller owns the client.
  std::unique_ptr<WsClient> connect() {
    return std::make_unique<WsClient>("127.0.0.1", port(),
                                      "/realtime/v1/websocket?apikey=" + url_encode(anon_key()) + "&vsn=1.0.0");
  }

  // Waits (generously) for a message with this event on this topic, skipping others.
  static std::optional<json> wait_for(WsClient& ws, const std::string& topic, const std::string& event,
                                      std::chrono::milliseconds limit = 5000ms) {
    // Polls in 100 ms slices until the deadline. A message on another topic or event is discarded,
    // not kept, so a later wait cannot see it. Returns nullopt on timeout.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto m = ws.receive(100ms);
      if (m && (*m)["topic"] == topic && (*m)["event"] == event) return m;
    }
    return std::nullopt;
  }

  // Sends phx_join with ref and join_ref "1", broadcast self off, the given postgres_changes
  // bindings and the user's token in the payload. On timeout it returns a null json; indexing that
  // in a check yields null, so the comparison fails.
  json join(WsClient& ws, const std::string& topic, const std::string& token, json changes) {
    ws.send({{"topic", topic},
             {"event", "phx_join"},
             {"payload", {{"config", {{"broadcast", {{"self", false}}}, {"postgres_changes", changes}}},
                          {"access_token", token}}},
             {"ref", "1"},
             {"join_ref", "1"}});
    auto reply = wait_for(ws, topic, "phx_reply");
    return reply ? *reply : json();
  }

  // Posts one row with return=representation and select=id, then returns the id of the first row
  // in the answer.
  std::string insert_task(const User& u, const std::string& title) {
    auto r = post("/rest/v1/tasks?select=id", {{"title", title}, {"user_id", u.id}},
                  with(as(u.token), {{"Prefer", "return=representation"}}));
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json()[0]["id"];
  }

  User alice_, bob_;
};

TEST_F(RealtimeTest, JoinEchoesBindingsAndHeartbeatsAreAnswered) {
  auto ws = connect();
  auto reply = join(*ws, "realtime:tasks", alice_.token,
                    json::array({{{"event", "*"}, {"schema", "public"}, {"table", "tasks"}},
                                 {{"event", "INSERT"}, {"schema", "public"}, {"table", "tasks"},
                                  {"filter", "user_id=eq." + alice_.id}}}));
  ASSERT_EQ(reply["payload"]["status"], "ok") << reply.dump();
  // The reply echoes each binding in the order it was sent, each with an id that change messages
  // later cite.
  auto bindings = reply["payload"]["response"]["postgres_changes"];
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings[0]["event"], "*");
  // The first binding was sent without a filter, so none is echoed for it.
  EXPECT_FALSE(bindings[0].contains("filter"));
  EXPECT_EQ(bindings[1]["filter"], "user_id=eq." + alice_.id);
  EXPECT_NE(bindings[0]["id"], bindings[1]["id"]);
  // The join reply carries the join's ref, "1".
  EXPECT_EQ(reply["ref"], "1");

  // A heartbeat goes on the "phoenix" topic with ref "7". The matching phx_reply must echo "7"
  // with status ok.
  ws->send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", json::object()}, {"ref", "7"}});
  auto beat = wait_for(*ws, "phoenix", "phx_reply");
  ASSERT_TRUE(beat);
  EXPECT_EQ((*beat)["ref"], "7");
  EXPECT_EQ((*beat)["payload"]["status"], "ok");

  // Bad joins are answered with an error, not a dropped connection.
  EXPECT_EQ(join(*ws, "realtime:x", alice_.token, json::array({{{"event", "*"}, {"schema", "public"}, {"table", "nope"}}}))
                ["payload"]["status"],
            "error");
  // Appending a character breaks the token's signature, so the join must be refused.
  EXPECT_EQ(join(*ws, "realtime:y", alice_.token + "x", json::array())["payload"]["status"], "error");
  EXPECT_EQ(join(*ws, "realtime:z", alice_.token,
                 json::array({{{"event", "*"}, {"schema", "public"}, {"table", "tasks"},
                               {"filter", "id;drop=eq.1"}}}))["payload"]["status"],
            "error");
}

// Both users join the same topic name on separate sockets. What each receives must depend on its
// token, not on the topic.
TEST_F(RealtimeTest, AnInsertReachesItsOwnerAndNoOneElse) {
  auto a = connect(), b = connect();
  json all_tasks = json::array({{{"event", "*"}, {"schema", "public"}, {"table", "tasks"}}});
  auto ja = join(*a, "realtime:mine", alice_.token, all_tasks);
  auto jb = join(*b, "realtime:mine", bob_.token, all_tasks);
  ASSERT_EQ(ja["payload"]["status"], "ok");
  ASSERT_EQ(jb["payload"]["status"], "ok");

  std::string id = insert_task(alice_, "Secret plan");
  auto change = wait_for(*a, "realtime:mine", "postgres_changes");
  ASSERT_TRUE(change) << "Alice never received her insert";
  auto data = (*change)["payload"]["data"];
  EXPECT_EQ(data["eventType"], "INSERT");
  EXPECT_EQ(data["type"], "INSERT");
  EXPECT_EQ(data["table"], "tasks");
  EXPECT_EQ(data["schema"], "public");
  EXPECT_EQ(data["new"]["id"], id);
  EXPECT_EQ(data["record"]["id"], id);
  EXPECT_TRUE(data["errors"].is_null());
  EXPECT_FALSE(data["commit_timestamp"].get<std::string>().empty());
  // ids names the bindings the change matched: here only Alice's single binding.
  EXPECT_EQ((*change)["payload"]["ids"], json::array({ja["payload"]["response"]["postgres_changes"][0]["id"]}));

  // Bob's own insert reaches him; Alice's never does.
  std::string bobs = insert_task(bob_, "Bob's");
  // Alice's insert came first. If it had reached Bob, this wait would return it and the id check
  // below would fail.
  auto mine = wait_for(*b, "realtime:mine", "postgres_changes");
  ASSERT_TRUE(mine);
  EXPECT_EQ((*mine)["payload"]["data"]["new"]["id"], bobs);
  // After Bob's own change, nothing more may arrive within a second.
  EXPECT_FALSE(wait_for(*b, "realtime:mine", "postgres_changes", 1000ms)) << "Bob received a row that is not his";

  // Updates and deletes follow the same rule.
  ASSERT_EQ(http().request("PATCH", "/rest/v1/tasks?id=eq." + id, R"({"status":"done"})",
                           with(as(alice_.token), {{"Content-Type", "application/json"}})).status, 204);
  auto update = wait_for(*a, "realtime:mine", "postgres_changes");
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["payload"]["data"]["eventType"], "UPDATE");
  EXPECT_EQ((*update)["payload"]["data"]["new"]["status"], "done");
  ASSERT_EQ(http().request("DELETE", "/rest/v1/tasks?id=eq." + id, "", as(alice_.token)).status, 204);
  auto del = wait_for(*a, "realtime:mine", "postgres_changes");
  ASSERT_TRUE(del);
  EXPECT_EQ((*del)["payload"]["data"]["eventType"], "DELETE");
  // A delete carries the removed row under "old".
  EXPECT_EQ((*del)["payload"]["data"]["old"]["id"], id);
  // Bob heard neither the update nor the delete.
  EXPECT_FALSE(wait_for(*b, "realtime:mine", "postgres_changes", 1000ms));
}

// The DELETE binding ignores inserts, and the INSERT binding is filtered on other_id. So the first
// insert, with a generated id, must match neither binding.
TEST_F(RealtimeTest, FiltersAndEventKindsNarrowWhatArrives) {
  auto a = connect();
  std::string other_id = "00000000-0000-4000-8000-0000000000aa";
  auto j = join(*a, "realtime:narrow", alice_.token,
                json::array({{{"event", "DELETE"}, {"schema", "public"}, {"table", "tasks"}},
                             {{"event", "INSERT"}, {"schema", "public"}, {"table", "tasks"},
                              {"filter", "id=eq." + other_id}}}));
  ASSERT_EQ(j["payload"]["status"], "ok");
  insert_task(alice_, "not matching");
  EXPECT_FALSE(wait_for(*a, "realtime:narrow", "postgres_changes", 1000ms));
  // This insert has id other_id, so only the second binding matches, and ids must list binding
  // index 1.
  auto r = post("/rest/v1/tasks", {{"id", other_id}, {"title", "matching"}, {"user_id", alice_.id}}, as(alice_.token));
  ASSERT_EQ(r.status, 201);
  auto change = wait_for(*a, "realtime:narrow", "postgres_changes");
  ASSERT_TRUE(change);
  EXPECT_EQ((*change)["payload"]["data"]["new"]["id"], other_id);
  EXPECT_EQ((*change)["payload"]["ids"], json::array({j["payload"]["response"]["postgres_changes"][1]["id"]}));
}

TEST_F(RealtimeTest, NotificationsReachOnlyTheirRecipient) {
  auto a = connect(), b = connect();
  json changes = json::array({{{"event", "*"}, {"schema", "public"}, {"table", "resource_notifications"}}});
  ASSERT_EQ(join(*a, "realtime:resource_notifications", alice_.token, changes)["payload"]["status"], "ok");
  ASSERT_EQ(join(*b, "realtime:resource_notifications", bob_.token, changes)["payload"]["status"], "ok");
  // Bob shares his task with Alice; the backend notifies her, so only Alice hears of it.
  std::string task = insert_task(bob_, "Bob's task");
  auto r = post("/rest/v1/shares",
                {{"resource_type", "task"}, {"resource_id", task}, {"owner_id", bob_.id},
                 {"shared_with_user_id", alice_.id}, {"permission", "read"}},
                as(bob_.token));
  ASSERT_EQ(r.status, 201) << r.body;
  auto change = wait_for(*a, "realtime:resource_notifications", "postgres_changes");
  ASSERT_TRUE(change);
  EXPECT_EQ((*change)["payload"]["data"]["new"]["notification_type"], "share");
  // Bob subscribed to the same table but is not the recipient, so nothing reaches him.
  EXPECT_FALSE(wait_for(*b, "realtime:resource_notifications", "postgres_changes", 1000ms));
}

TEST_F(RealtimeTest, ProfileChangesArrive) {
  auto a = connect();
  json profiles = json::array({{{"event", "UPDATE"}, {"schema", "public"}, {"table", "profiles"}}});
  ASSERT_EQ(join(*a, "realtime:ai-credits-changes", alice_.token, profiles)["payload"]["status"], "ok");
  // The update runs directly in the database, not through the gateway, and the change must still
  // be pushed to Alice.
  cluster().exec("UPDATE public.profiles SET ai_credits = 3 WHERE id = $1", {alice_.id});
  auto change = wait_for(*a, "realtime:ai-credits-changes", "postgres_changes");
  ASSERT_TRUE(change);
  EXPECT_EQ((*change)["payload"]["data"]["new"]["ai_credits"], 3);
}

// Protocol 2.0.0 sends arrays of [join_ref, ref, topic, event, payload] instead of objects.
TEST_F(RealtimeTest, Protocol2UsesArrayFrames) {
  WsClient ws("127.0.0.1", port(), "/realtime/v1/websocket?apikey=" + url_encode(anon_key()) + "&vsn=2.0.0");
  ws.send(json::array({"1", "1", "realtime:v2", "phx_join",
                       {{"config", {{"postgres_changes", json::array({{{"event", "INSERT"}, {"schema", "public"},
                                                                       {"table", "tasks"}}})}}},
                        {"access_token", alice_.token}}}));
  // The first frame must be the join reply: index 2 is the topic, 3 the event and 4 the payload.
  auto reply = ws.receive(5000ms);
  ASSERT_TRUE(reply && reply->is_array()) << (reply ? reply->dump() : "nothing");
  EXPECT_EQ((*reply)[2], "realtime:v2");
  EXPECT_EQ((*reply)[3], "phx_reply");
  EXPECT_EQ((*reply)[4]["status"], "ok");
  std::string id = insert_task(alice_, "v2");
  // Up to 50 receives of 100 ms each, about five seconds. Frames that are not changes are skipped.
  for (int i = 0; i < 50; ++i) {
    auto m = ws.receive(100ms);
    if (m && (*m)[3] == "postgres_changes") {
      EXPECT_EQ((*m)[4]["data"]["new"]["id"], id);
      return;
    }
  }
  FAIL() << "no change arrived";
}

// The client constructor throws runtime_error when the socket is refused, here for a missing
// apikey and a wrong one.
TEST_F(RealtimeTest, TheSocketNeedsThePublicKey) {
  EXPECT_THROW(WsClient("127.0.0.1", port(), "/realtime/v1/websocket?vsn=1.0.0"), std::runtime_error);
  EXPECT_THROW(WsClient("127.0.0.1", port(), "/realtime/v1/websocket?apikey=wrong&vsn=1.0.0"), std::runtime_error);
}

}  // namespace
}  // namespace brindle::testing
