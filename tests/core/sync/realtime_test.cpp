// Row-change subscriptions over the realtime WebSocket of a throwaway brindle-backend.
#include "signed_in_fixture.h"
#include "store/realtime_client.h"

namespace brindle::sync_testing {
namespace {

class RealtimeTest : public SignedInTest {};

TEST_F(RealtimeTest, ReceivesTheUsersRowChangeAndOnlyThat) {
  std::vector<Json> changes;
  std::vector<std::string> statuses;
  auto& rt = client_->realtime();
  // Subscribes to UPDATE events on profiles filtered to the test user's row; the first callback
  // receives each change, the second each channel status.
  rt.subscribe("profile-changes", {.event = "UPDATE", .table = "profiles", .filter = "id=eq." + user_id_},
               [&](const Json& c) { changes.push_back(c); }, [&](const std::string& s) { statuses.push_back(s); });
  // The first status arrives once the join is answered; nothing should be updated before that, or
  // the change could be missed.
  ASSERT_TRUE(pump_until(io_, [&] { return !statuses.empty(); }));
  ASSERT_EQ(statuses[0], "SUBSCRIBED");
  EXPECT_TRUE(rt.connected());

  // Another user's change is not delivered; ours is.
  std::string other = brindle::testing::PgCluster::shared().create_user("other" + std::to_string(::getpid()) + "@example.test");
  // The other user's profile is changed straight in the database; the filter must keep this change
  // away.
  brindle::testing::PgCluster::shared().exec("UPDATE public.profiles SET full_name = 'Eve' WHERE id = $1::uuid", {other});
  auto r = run(io_, client_->from("profiles").update({{"full_name", "Ada Lovelace"}}).eq("id", user_id_).execute());
  ASSERT_TRUE(r.ok()) << r.error->message;
  ASSERT_TRUE(pump_until(io_, [&] { return !changes.empty(); }));
  // Runs a further 300 ms so that a late, unwanted change would land before the count is checked.
  io_.run_for(std::chrono::milliseconds(300));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["eventType"], "UPDATE");
  EXPECT_EQ(changes[0]["table"], "profiles");
  EXPECT_EQ(changes[0]["new"]["full_name"], "Ada Lovelace");
}

TEST_F(RealtimeTest, RejoinsAfterTheConnectionDropsAndKeepsDelivering) {
  // The relay sits between the client and the backend's port, so the test can cut every connection
  // at will.
  DroppingRelay relay(io_, backend_->server->port());
  store::ClientOptions o = backend_->options();
  o.url = "http://127.0.0.1:" + std::to_string(relay.port());
  std::vector<Json> changes;
  std::vector<std::string> statuses;
  // The token getter reads the current access token at each connect, and the 100 ms backoff keeps
  // the rejoin quick; the 25 s heartbeat outlasts the test.
  store::RealtimeClient rt(io_, o, [this] { return client_->auth().access_token(); },
                           {.backoff = {std::chrono::milliseconds(100)}, .heartbeat = std::chrono::seconds(25)});
  rt.subscribe("profile", {.event = "UPDATE", .table = "profiles", .filter = "id=eq." + user_id_},
               [&](const Json& c) { changes.push_back(c); }, [&](const std::string& s) { statuses.push_back(s); });
  ASSERT_TRUE(pump_until(io_, [&] { return statuses == std::vector<std::string>{"SUBSCRIBED"}; }));

  relay.drop_all();
  ASSERT_TRUE(pump_until(io_, [&] { return statuses.size() >= 3; }));
  // One drop gives CLOSED, then a fresh SUBSCRIBED after the backoff; the relay saw exactly two
  // connections.
  EXPECT_EQ(statuses, (std::vector<std::string>{"SUBSCRIBED", "CLOSED", "SUBSCRIBED"}));
  EXPECT_EQ(relay.accepted(), 2);

  auto r = run(io_, client_->from("profiles").update({{"full_name", "After the drop"}}).eq("id", user_id_).execute());
  ASSERT_TRUE(r.ok()) << r.error->message;
  ASSERT_TRUE(pump_until(io_, [&] { return !changes.empty(); }));
  EXPECT_EQ(changes[0]["new"]["full_name"], "After the drop");
  rt.close();
}

TEST_F(RealtimeTest, BadBindingIsReportedAsChannelError) {
  std::vector<std::string> statuses;
  // The binding names no event and a table that does not exist; the server refuses the join and
  // the status callback gets CHANNEL_ERROR.
  client_->realtime().subscribe("bad", {.table = "no_such_table"}, [](const Json&) {},
                                [&](const std::string& s) { statuses.push_back(s); });
  ASSERT_TRUE(pump_until(io_, [&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses[0], "CHANNEL_ERROR");
}

TEST_F(RealtimeTest, KeepsTryingWhileTheBackendIsAway) {
  // Nothing listens at the address: the client keeps trying, quietly, until closed.
  asio::ip::tcp::acceptor probe(io_, {asio::ip::address_v4::loopback(), 0});
  const unsigned short port = probe.local_endpoint().port();
  probe.close();
  store::ClientOptions o = backend_->options();
  o.url = "http://127.0.0.1:" + std::to_string(port);
  std::vector<std::string> statuses;
  store::RealtimeClient rt(io_, o, [] { return std::string(); },
                           {.backoff = {std::chrono::milliseconds(50)}, .heartbeat = std::chrono::seconds(25)});
  rt.subscribe("p", {.table = "profiles"}, [](const Json&) {}, [&](const std::string& s) { statuses.push_back(s); });
  // 300 ms with a 50 ms backoff leaves room for several attempts; failed connects report no status
  // and leave the client unconnected, and close() stops the retries.
  io_.run_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(rt.connected());
  EXPECT_TRUE(statuses.empty());
  rt.close();
}

}  // namespace
}  // namespace brindle::sync_testing
