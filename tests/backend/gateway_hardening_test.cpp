// What a hostile or careless client must not be able to do to brindle-backend: crash it with a
// bad token, use a signed-out session, learn which addresses have accounts, take over an
// unconfirmed account, keep an account locked, change a password with a stolen token, exhaust
// it, read the mailbox, serve a page from its origin, or spam other users with notifications.
#include <gmock/gmock.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <thread>

#include "ai/local_engine.h"
#include "crypto.h"
#include "gateway_harness.h"
#include "pg.h"

namespace brindle::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace asio = boost::asio;

class HardeningTest : public GatewayTest {
 protected:
  json mails(const std::string& to) { return get("/__dev/mail?to=" + url_encode(to), {}).json(); }

  HttpResponse sign_in(const std::string& email, const std::string& password) {
    return post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}}, anon());
  }
  HttpResponse signup(const std::string& email, const std::string& password, const json& data = json::object()) {
    return post("/auth/v1/signup", {{"email", email}, {"password", password}, {"data", data}}, anon());
  }
  // Follows the newest mailed link (as a browser, without a key).
  int follow_newest_link(const std::string& to) {
    std::string link = mails(to)[0]["link"];
    return get(link.substr(link.find("/auth/v1/")), {}).status;
  }
  HttpResponse put_user(const std::string& token, const json& body) {
    return http().request("PUT", "/auth/v1/user", body.dump(), with(as(token), {{"Content-Type", "application/json"}}));
  }
  // A session as the password grant gives it.
  json session_of(const std::string& email, const std::string& password) {
    auto r = sign_in(email, password);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  }
  // An answer to a realtime upgrade whose key is `key`: 101 when accepted, else the refusal.
  int realtime_upgrade_status(const std::string& key) {
    try {
      WsClient ws("127.0.0.1", port(), "/realtime/v1/websocket?vsn=1.0.0&apikey=" + url_encode(key));
      return 101;
    } catch (const std::runtime_error& e) {
      // "websocket refused: <status> ..."
      std::string what = e.what();
      auto at = what.find("refused: ");
      return at == std::string::npos ? 0 : std::atoi(what.c_str() + at + 9);
    }
  }
};

std::string b64(const std::string& s) { return gateway::crypto::base64url_encode(s); }

// The crash, auth and profile cases: each one a request (or a short sequence) and what the
// server must answer. Every bad token is a 401 on every route, and the server is still up after.
TEST_F(HardeningTest, BadTokensAndEndedSessionsAreRefusedEverywhere) {
  cluster().create_user("out@example.test", "secret123", true);
  json ended = session_of("out@example.test", "secret123");
  ASSERT_EQ(http().request("POST", "/auth/v1/logout?scope=local", "", as(ended["access_token"])).status, 204);
  json live = session_of("out@example.test", "secret123");

  const std::string good_sig_bad_alg =  // a correct HS256 signature under a header whose alg is a number
      [&] {
        std::string body = b64(R"({"alg":1})") + "." + b64(R"({"role":"anon"})");
        return body + "." + b64(gateway::crypto::hmac_sha256(secret(), body));
      }();
  struct Token {
    const char* what;
    std::string value;
  } tokens[] = {
      {"non-text alg", "eyJhbGciOjF9.e30.AA"},
      {"non-text alg, signed", good_sig_bad_alg},
      {"null alg", b64(R"({"alg":null})") + ".e30.AA"},
      {"header is a list", b64(R"(["HS256"])") + ".e30.AA"},
      {"alg none", b64(R"({"alg":"none"})") + "." + b64(R"({"role":"service_role"})") + "."},
      {"not base64", "%%%.###.!!!"},
      {"two parts", "abc.def"},
      {"empty claims object", b64(R"({"alg":"HS256"})") + "." + b64("[]") + ".AA"},
      {"signed-out session", ended["access_token"]},
  };
  for (const auto& t : tokens) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(get("/rest/v1/tasks", as(t.value)).status, 401);
    EXPECT_EQ(get("/rest/v1/tasks", {{"apikey", t.value}}).status, 401);
    EXPECT_EQ(get("/storage/v1/object/authenticated/voice-notes/x/y.webm", as(t.value)).status, 401);
    EXPECT_EQ(http().request("POST", "/api/ai/suggest-prompts", R"({"taskTitle":"x"})",
                             {{"Authorization", "Bearer " + t.value}, {"Content-Type", "application/json"}})
                  .status,
              401);
    // The mailed-session user endpoint keeps its own answer for an ended session.
    EXPECT_EQ(get("/auth/v1/user", as(t.value)).status, t.value == ended["access_token"] ? 403 : 401);
    EXPECT_EQ(realtime_upgrade_status(t.value), 401);
  }
  // A realtime join with the ended session's token is refused; the live one is accepted.
  WsClient ws("127.0.0.1", port(), "/realtime/v1/websocket?vsn=1.0.0&apikey=" + url_encode(anon_key()));
  auto join = [&](const std::string& token) {
    ws.send({{"topic", "realtime:t"}, {"event", "phx_join"}, {"ref", "1"},
             {"payload", {{"config", {{"postgres_changes", json::array()}}}, {"access_token", token}}}});
    auto reply = ws.receive(5000ms);
    return reply ? (*reply)["payload"]["status"].get<std::string>() : std::string("none");
  };
  EXPECT_EQ(join(ended["access_token"]), "error");
  EXPECT_EQ(join(live["access_token"]), "ok");
  EXPECT_EQ(get("/rest/v1/tasks", as(live["access_token"])).status, 200);
  EXPECT_EQ(get("/health", {}).status, 200);
}

TEST_F(HardeningTest, ASubscriptionStopsWhenItsSessionIsSignedOut) {
  cluster().exec("SELECT brindle_realtime.enable('public.tasks', 'user_id')");
  cluster().create_user("rt-out@example.test", "secret123", true);
  json s = session_of("rt-out@example.test", "secret123");
  std::string token = s["access_token"], id = s["user"]["id"];
  WsClient ws("127.0.0.1", port(), "/realtime/v1/websocket?vsn=1.0.0&apikey=" + url_encode(anon_key()));
  ws.send({{"topic", "realtime:tasks"}, {"event", "phx_join"}, {"ref", "1"},
           {"payload", {{"config", {{"postgres_changes", json::array({{{"event", "INSERT"}, {"schema", "public"},
                                                                      {"table", "tasks"}}})}}},
                        {"access_token", token}}}});
  auto changes_within = [&](std::chrono::milliseconds limit) {
    int n = 0;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;)
      if (auto m = ws.receive(100ms); m && (*m)["event"] == "postgres_changes") ++n;
    return n;
  };
  auto insert = [&] { cluster().exec("INSERT INTO public.tasks (user_id, title) VALUES ($1, 'x')", {id}); };
  changes_within(500ms);  // the join's replies
  insert();
  EXPECT_EQ(changes_within(3000ms), 1);
  ASSERT_EQ(http().request("POST", "/auth/v1/logout", "", as(token)).status, 204);
  insert();
  EXPECT_EQ(changes_within(1500ms), 0);
}

TEST_F(HardeningTest, SignUpRevealsNothingAboutExistingAccounts) {
  cluster().create_user("taken@example.test", "secret123", true);
  cluster().exec("UPDATE auth.users SET raw_user_meta_data = '{\"full_name\":\"Ada\"}', created_at = now() - interval '3 years' "
                 "WHERE email = 'taken@example.test'");
  auto fresh = signup("fresh@example.test", "secret123", {{"full_name", "New"}});
  auto taken = signup("taken@example.test", "secret123", {{"full_name", "New"}});
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  ASSERT_EQ(taken.status, 200) << taken.body;
  json a = fresh.json(), b = taken.json();
  // Same fields, same metadata (the request's), no trace of the old account's dates.
  std::vector<std::string> keys_a, keys_b;
  for (auto& [k, v] : a.items()) keys_a.push_back(k);
  for (auto& [k, v] : b.items()) keys_b.push_back(k);
  EXPECT_EQ(keys_a, keys_b);
  EXPECT_EQ(b["user_metadata"], a["user_metadata"]);
  EXPECT_EQ(b["created_at"].get<std::string>().substr(0, 4), a["created_at"].get<std::string>().substr(0, 4));
  EXPECT_TRUE(b["email_confirmed_at"].is_null());
  EXPECT_TRUE(b["last_sign_in_at"].is_null());
  std::string old_id = cluster().exec("SELECT id::text FROM auth.users WHERE email = 'taken@example.test'").rows[0][0].value();
  EXPECT_NE(b["id"], old_id);
  EXPECT_TRUE(mails("taken@example.test").empty());
  // The wrong password of an unknown address is answered like that of a known one.
  EXPECT_EQ(sign_in("nobody@example.test", "whatever1").json()["error_code"], "invalid_credentials");
}

TEST_F(HardeningTest, ASecondSignUpCannotSetThePasswordOfAnUnconfirmedAccount) {
  ASSERT_EQ(signup("first-owner@example.test", "owners-pass").status, 200);
  ASSERT_EQ(signup("first-owner@example.test", "intruder-pass").status, 200);  // someone who only knows the address
  // The owner follows the newest mail, the one the second sign-up caused: it does not bring the
  // intruder's password (the owner is signed in by the link and sets a new one).
  EXPECT_EQ(follow_newest_link("first-owner@example.test"), 303);
  EXPECT_EQ(sign_in("first-owner@example.test", "intruder-pass").status, 400);
  // Signing up again with the same password is harmless: the link keeps it.
  ASSERT_EQ(signup("twice@example.test", "same-pass").status, 200);
  ASSERT_EQ(signup("twice@example.test", "same-pass").status, 200);
  EXPECT_EQ(follow_newest_link("twice@example.test"), 303);
  EXPECT_EQ(sign_in("twice@example.test", "same-pass").status, 200);
}

TEST_F(HardeningTest, OneWrongAttemptPerWindowNeverRenewsTheLock) {
  cluster().create_user("lock@example.test", "secret123", true);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sign_in("lock@example.test", "wrong-pass").json()["error_code"], "invalid_credentials");
  EXPECT_EQ(sign_in("lock@example.test", "secret123").json()["error_code"], "user_banned");
  // Refusals while locked are not counted; once the window has passed, one more wrong attempt
  // (the attacker's next one) leaves the account open.
  auto age = [&] {
    cluster().exec("UPDATE brindle_internal.sign_in_failures SET failed_at = failed_at - interval '16 minutes'");
  };
  age();
  EXPECT_EQ(sign_in("lock@example.test", "wrong-pass").json()["error_code"], "invalid_credentials");
  EXPECT_EQ(sign_in("lock@example.test", "secret123").status, 200);
  // The owner may not clear what the window counts.
  json s = session_of("lock@example.test", "secret123");
  for (int i = 0; i < 2; ++i) sign_in("lock@example.test", "wrong-pass");
  auto patch = http().request("PATCH", "/rest/v1/profiles?id=eq." + s["user"]["id"].get<std::string>(),
                              json{{"failed_login_count", 0}, {"last_failed_login_at", nullptr}}.dump(),
                              with(as(s["access_token"]), {{"Content-Type", "application/json"}}));
  EXPECT_EQ(patch.status, 403) << patch.body;
}

TEST_F(HardeningTest, ANewPasswordNeedsProofAndEndsTheOtherSessions) {
  cluster().create_user("pw@example.test", "secret123", true);
  json mine = session_of("pw@example.test", "secret123");
  json other = session_of("pw@example.test", "secret123");
  // NUL bytes: the hash would stop at them.
  EXPECT_EQ(put_user(mine["access_token"], {{"password", std::string("abcdef\0ghi", 10)}}).status, 422);
  EXPECT_EQ(sign_in("pw@example.test", std::string("secret123\0x", 11)).status, 400);
  EXPECT_EQ(signup("nul@example.test", std::string("abcdef\0ghi", 10)).status, 422);

  // A session signed in long ago (a stolen token, say) must give the current password.
  cluster().exec("UPDATE auth.sessions SET created_at = now() - interval '2 days'");
  auto stale = put_user(mine["access_token"], {{"password", "changed-1"}});
  EXPECT_EQ(stale.status, 400);
  EXPECT_EQ(stale.json()["error_code"], "reauthentication_needed");
  EXPECT_EQ(put_user(mine["access_token"], {{"password", "changed-1"}, {"current_password", "guess-123"}}).status, 400);
  auto proved = put_user(mine["access_token"], {{"password", "changed-1"}, {"current_password", "secret123"}});
  ASSERT_EQ(proved.status, 200) << proved.body;
  EXPECT_EQ(sign_in("pw@example.test", "changed-1").status, 200);

  // The other session is over everywhere; this one goes on.
  EXPECT_EQ(get("/rest/v1/tasks", as(other["access_token"])).status, 401);
  EXPECT_EQ(post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", other["refresh_token"]}}, anon()).status, 400);
  EXPECT_EQ(get("/rest/v1/tasks", as(mine["access_token"])).status, 200);

  // A fresh sign-in is proof enough (the profile page sends only the new password).
  json fresh = session_of("pw@example.test", "changed-1");
  EXPECT_EQ(put_user(fresh["access_token"], {{"password", "changed-2"}}).status, 200);
  EXPECT_EQ(sign_in("pw@example.test", "changed-2").status, 200);
}

TEST_F(HardeningTest, ProfileEmailFollowsTheAccountOnly) {
  auto u = make_user("ada@example.test");
  auto patch = [&](const std::string& email) {
    return http().request("PATCH", "/rest/v1/profiles?id=eq." + u.id, json{{"email", email}}.dump(),
                          with(as(u.token), {{"Content-Type", "application/json"}}));
  };
  EXPECT_EQ(patch("boss@example.test").status, 403);
  EXPECT_EQ(patch("ada@example.test").status, 204);
  EXPECT_EQ(cluster().exec("SELECT email FROM public.profiles WHERE id = $1", {u.id}).rows[0][0], "ada@example.test");
}

TEST_F(HardeningTest, TheMailboxNeedsTheServiceKeyAndAnAddress) {
  auto settings = env_->settings;
  settings.dev_mailbox_keyless_loopback = false;
  gateway::Server strict(settings);
  strict.start();
  HttpClient client("127.0.0.1", strict.port());
  client.request("POST", "/auth/v1/signup", json{{"email", "mail@example.test"}, {"password", "secret123"}}.dump(),
                 with(anon(), {{"Content-Type", "application/json"}}));
  std::string service = gateway::jwt::sign({{"role", "service_role"}}, secret());
  EXPECT_EQ(client.request("GET", "/__dev/mail?to=mail@example.test").status, 401);
  EXPECT_EQ(client.request("GET", "/__dev/mail?to=mail@example.test", "", anon()).status, 401);
  auto ok = client.request("GET", "/__dev/mail?to=mail@example.test", "", {{"apikey", service}, {"Origin", "https://evil.test"}});
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json().size(), 1u);
  EXPECT_EQ(ok.headers.count("access-control-allow-origin"), 0u);
  EXPECT_EQ(client.request("GET", "/__dev/mail?to=", "", {{"apikey", service}}).status, 400);
  EXPECT_EQ(client.request("GET", "/__dev/mail", "", {{"apikey", service}}).status, 400);
  strict.stop();
}

TEST_F(HardeningTest, StoredObjectsAreDownloadsAndCountTowardsAQuota) {
  auto settings = env_->settings;
  settings.storage_quota_bytes = 1000;
  gateway::Server small(settings);
  small.start();
  HttpClient client("127.0.0.1", small.port());
  auto u = make_user("files@example.test");
  auto upload = [&](const std::string& name, std::size_t size, const char* method = "POST") {
    return client.request(method, "/storage/v1/object/voice-notes/" + u.id + "/" + name, std::string(size, 'a'),
                          with(as(u.token), {{"Content-Type", "text/html"}}));
  };
  ASSERT_EQ(upload("page.html", 600).status, 200);
  auto served = client.request("GET", "/storage/v1/object/authenticated/voice-notes/" + u.id + "/page.html", "", as(u.token));
  ASSERT_EQ(served.status, 200);
  EXPECT_EQ(served.header("content-disposition"), "attachment");
  EXPECT_EQ(served.header("x-content-type-options"), "nosniff");
  EXPECT_THAT(served.header("content-security-policy"), HasSubstr("sandbox"));

  auto over = upload("more.bin", 500);
  EXPECT_EQ(over.status, 413);
  EXPECT_THAT(over.json()["message"].get<std::string>(), HasSubstr("quota"));
  EXPECT_EQ(upload("more.bin", 400).status, 200);
  // Replacing an object counts its new size only.
  EXPECT_EQ(upload("page.html", 600, "PUT").status, 200);
  small.stop();
}

TEST_F(HardeningTest, ClientsCannotSendNotifications) {
  auto alice = make_user("alice@example.test");
  auto bob = make_user("bob@example.test");
  auto r = post("/rest/v1/resource_notifications",
                {{"user_id", bob.id}, {"resource_type", "task"}, {"resource_id", "00000000-0000-4000-8000-000000000001"},
                 {"notification_type", "mention"}, {"content", "Click https://evil.example"}},
                as(alice.token));
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(cluster().exec("SELECT count(*) FROM public.resource_notifications").rows[0][0], "0");
}

TEST_F(HardeningTest, GenerateTemplateBoundsItsInput) {
  auto u = make_user("tpl@example.test");
  auto ask = [&](const std::string& description) {
    return http().request("POST", "/api/ai/generate-template", json{{"projectDescription", description}}.dump(),
                          {{"Authorization", "Bearer " + u.token}, {"Content-Type", "application/json"}});
  };
  // The worst shape for the list splitting: conjunctions all along.
  std::string many;
  while (many.size() + 100 < gateway::ai::kMaxTemplateDescription) many += "a et b et ";
  auto ok = ask("Un site avec " + many);
  EXPECT_EQ(ok.status, 200) << ok.body.substr(0, 200);
  auto refused = ask(std::string(gateway::ai::kMaxTemplateDescription + 1, 'a'));
  EXPECT_EQ(refused.status, 400);
  EXPECT_THAT(refused.json()["message"].get<std::string>(), HasSubstr("trop longue"));
}

TEST_F(HardeningTest, RealtimeLimitsBindingsAndChannels) {
  auto u = make_user("rt@example.test");
  WsClient ws("127.0.0.1", port(), "/realtime/v1/websocket?vsn=1.0.0&apikey=" + url_encode(anon_key()));
  auto join = [&](const std::string& topic, std::size_t bindings) {
    json changes = json::array();
    for (std::size_t i = 0; i < bindings; ++i) changes.push_back({{"event", "*"}, {"schema", "public"}, {"table", "profiles"}});
    ws.send({{"topic", topic}, {"event", "phx_join"}, {"ref", topic},
             {"payload", {{"config", {{"postgres_changes", changes}}}, {"access_token", u.token}}}});
    for (int i = 0; i < 50; ++i) {
      auto m = ws.receive(200ms);
      if (m && (*m)["event"] == "phx_reply" && (*m)["topic"] == topic) return (*m)["payload"]["status"].get<std::string>();
    }
    return std::string("none");
  };
  const auto& s = env_->settings;
  EXPECT_EQ(join("realtime:wide", s.realtime_max_bindings + 1), "error");
  EXPECT_EQ(join("realtime:fits", s.realtime_max_bindings), "ok");
  for (std::size_t i = 1; i < s.realtime_max_channels; ++i) ASSERT_EQ(join("realtime:c" + std::to_string(i), 0), "ok") << i;
  EXPECT_EQ(join("realtime:one-too-many", 0), "error");
  EXPECT_EQ(join("realtime:fits", 1), "ok");  // joining again a channel it has is no new channel
}

TEST_F(HardeningTest, BodiesWaitForTheKeyAndConnectionsAreBounded) {
  auto settings = env_->settings;
  settings.max_connections = 3;
  gateway::Server bounded(settings);
  bounded.start();
  asio::io_context io;
  auto open = [&] {
    auto s = std::make_unique<asio::ip::tcp::socket>(io);
    s->connect({asio::ip::make_address("127.0.0.1"), bounded.port()});
    return s;
  };
  auto read_all = [](asio::ip::tcp::socket& s) {
    std::string out;
    boost::system::error_code ec;
    char buf[4096];
    for (;;) {
      std::size_t n = s.read_some(asio::buffer(buf), ec);
      if (ec) break;
      out.append(buf, n);
    }
    return out;
  };
  // A promise of 5 MB without a key is answered at once: no byte of the body is ever sent.
  {
    auto s = open();
    asio::write(*s, asio::buffer(std::string("POST /rest/v1/tasks HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                             "Content-Length: 5000000\r\n\r\n")));
    EXPECT_THAT(read_all(*s), HasSubstr("401"));
  }
  // Three connections held open; a fourth is closed without an answer, and space frees up
  // again once one of them goes.
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> held;
  for (int i = 0; i < 3; ++i) held.push_back(open());
  std::this_thread::sleep_for(200ms);  // let the server accept them
  {
    auto extra = open();
    boost::system::error_code ec;
    asio::write(*extra, asio::buffer(std::string("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), ec);
    EXPECT_EQ(read_all(*extra), "");
  }
  held.pop_back();
  std::string answer;
  for (int attempt = 0; attempt < 50 && answer.empty(); ++attempt) {
    std::this_thread::sleep_for(100ms);
    auto again = open();
    boost::system::error_code ec;
    asio::write(*again, asio::buffer(std::string("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), ec);
    answer = read_all(*again);
  }
  EXPECT_THAT(answer, HasSubstr("200 OK"));
  held.clear();
  bounded.stop();
}

TEST_F(HardeningTest, DatabaseSessionsHaveAStatementTimeout) {
  gateway::pg::Connection c(cluster().conninfo(), "", 100);
  try {
    c.exec("SELECT pg_sleep(5)");
    ADD_FAILURE() << "the statement was not cut short";
  } catch (const gateway::pg::Failure& f) {
    EXPECT_EQ(f.sqlstate, "57014");
  }
  EXPECT_EQ(c.exec("SHOW statement_timeout").get(0, 0), "100ms");
}

}  // namespace
}  // namespace brindle::testing
