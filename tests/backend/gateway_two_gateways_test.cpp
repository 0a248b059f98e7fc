// Two brindle-backend gateways over one database act as one backend: a user's AI allowance is
// counted once whichever gateway each call reaches, and a mail sent through one gateway is read
// (and its link followed) through the other.
#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "gateway_harness.h"

namespace brindle::testing {
namespace {

using nlohmann::json;

class TwoGatewaysTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    auto settings = env_->settings;
    settings.ai_calls_per_minute = 30;
    for (auto& g : gateways_) {
      g = std::make_unique<gateway::Server>(settings);
      g->start();
    }
  }
  void TearDown() override {
    for (auto& g : gateways_) g->stop();
  }

  unsigned short port_of(int i) const { return gateways_[i]->port(); }

  static HttpResponse ai_call(HttpClient& client, const User& u) {
    // The same request each time: after the first it is answered from the cache, which still
    // counts toward the allowance and costs no credit.
    return client.request("POST", "/api/ai/suggest-prompts",
                          json{{"taskTitle", "Préparer la réunion"}, {"taskDescription", ""}}.dump(),
                          {{"Authorization", "Bearer " + u.token}, {"Content-Type", "application/json"}});
  }

  std::unique_ptr<gateway::Server> gateways_[2];
};

TEST_F(TwoGatewaysTest, TheThirtyFirstAiCallInAMinuteIsRefusedWhicheverGatewayItReaches) {
  for (int last : {0, 1}) {
    SCOPED_TRACE("the 31st call goes to gateway " + std::to_string(last));
    User u = make_user("ai-" + std::to_string(last) + "@example.test");
    HttpClient clients[2] = {HttpClient("127.0.0.1", port_of(0)), HttpClient("127.0.0.1", port_of(1))};
    for (int i = 0; i < 30; ++i) {
      auto r = ai_call(clients[i % 2], u);
      ASSERT_EQ(r.status, 200) << "call " << i + 1 << ": " << r.body;
    }
    auto refused = ai_call(clients[last], u);
    EXPECT_EQ(refused.status, 429) << refused.body;
    EXPECT_TRUE(refused.json()["message"].is_string());
    EXPECT_EQ(ai_call(clients[1 - last], u).status, 429);
  }
  // Another user's allowance is untouched.
  User other = make_user("other@example.test");
  HttpClient client("127.0.0.1", port_of(1));
  EXPECT_EQ(ai_call(client, other).status, 200);
}

TEST_F(TwoGatewaysTest, CallsRacingOnBothGatewaysGetExactlyTheAllowance) {
  User u = make_user("race@example.test");
  // Racing first calls may each compute the answer; credits must not be what refuses them.
  cluster().exec("UPDATE public.profiles SET ai_credits = 1000 WHERE id = $1::uuid", {u.id});
  std::atomic<int> allowed{0}, refused{0}, other{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      HttpClient client("127.0.0.1", port_of(t % 2));
      for (int i = 0; i < 10; ++i) {
        int status = ai_call(client, u).status;
        (status == 200 ? allowed : status == 429 ? refused : other)++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(allowed.load(), 30);
  EXPECT_EQ(refused.load(), 10);
  EXPECT_EQ(other.load(), 0);
}

TEST_F(TwoGatewaysTest, AMailSentThroughOneGatewayIsReadAndFollowedThroughTheOther) {
  HttpClient a("127.0.0.1", port_of(0)), b("127.0.0.1", port_of(1));
  const std::string email = "Camille@Example.test";
  auto sent = a.request("POST", "/auth/v1/signup?redirect_to=" + url_encode("http://localhost:3000/auth/callback"),
                        json{{"email", email}, {"password", "secret123"}}.dump(),
                        with(anon(), {{"Content-Type", "application/json"}}));
  ASSERT_EQ(sent.status, 200) << sent.body;

  auto mails = b.request("GET", "/__dev/mail?to=" + url_encode("camille@example.test")).json();
  ASSERT_EQ(mails.size(), 1u) << mails.dump();
  EXPECT_EQ(mails[0]["to"], email);
  EXPECT_EQ(mails[0]["subject"], "Confirmez votre inscription");
  std::string link = mails[0]["link"];
  EXPECT_NE(mails[0]["text"].get<std::string>().find(link), std::string::npos);

  // The database keeps the mail sealed: the link's token is nowhere in it in the clear.
  std::string token = link.substr(link.find("token=") + 6);
  token = token.substr(0, token.find('&'));
  EXPECT_EQ(cluster().exec("SELECT count(*) FROM brindle_internal.dev_mail "
                           "WHERE position(convert_to($1, 'UTF8') IN sealed) > 0",
                           {token})
                .rows[0][0],
            "0");

  // A new link asked through the second gateway is read through the first, newest first.
  auto resent = b.request("POST", "/auth/v1/resend", json{{"type", "signup"}, {"email", email}}.dump(),
                          with(anon(), {{"Content-Type", "application/json"}}));
  ASSERT_EQ(resent.status, 200) << resent.body;
  auto both = a.request("GET", "/__dev/mail?to=" + url_encode(email)).json();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1]["link"], link);
  std::string newest = both[0]["link"];
  EXPECT_NE(newest, link);

  // The link confirms the account whichever gateway it reaches.
  auto confirmed = b.request("GET", newest.substr(newest.find("/auth/v1/")));
  EXPECT_EQ(confirmed.status, 303) << confirmed.body;
  EXPECT_EQ(confirmed.header("location").rfind("http://localhost:3000/auth/callback", 0), 0u)
      << confirmed.header("location");
  auto signed_in = a.request("POST", "/auth/v1/token?grant_type=password",
                             json{{"email", email}, {"password", "secret123"}}.dump(),
                             with(anon(), {{"Content-Type", "application/json"}}));
  EXPECT_EQ(signed_in.status, 200) << signed_in.body;
}

}  // namespace
}  // namespace brindle::testing
