// The development mailbox page (local development mode): a person on this machine reads the
// mails sent to an address and follows the confirmation link; it does not exist otherwise, not
// through a proxy, and the mode cannot be turned on for a gateway listening beyond loopback.
#include <gmock/gmock.h>

#include <cstdlib>
#include <regex>

#include "gateway_harness.h"
#include "settings.h"

namespace brindle::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

class DevMailboxPageTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    // Copies the shared settings, so the shared server is not changed; the copy keeps its secret,
    // anon key, database and port 0.
    auto settings = env_->settings;
    settings.local_dev = true;
    settings.dev_mailbox = false;  // the page works without the service-key mailbox
    settings.dev_mailbox_keyless_loopback = false;
    // The page's server listens on its own port, chosen because the copied port is 0; client_
    // talks only to it, and the shared server stays as it is.
    local_ = std::make_unique<gateway::Server>(settings);
    local_->start();
    client_ = std::make_unique<HttpClient>("127.0.0.1", local_->port());
  }
  // Stops only the per-test server; the shared server from GatewayEnv keeps running for the other
  // tests.
  void TearDown() override { local_->stop(); }

  // Takes the client as a parameter so the deployed-mode test can sign up through its own server.
  // The redirect_to given here is where the confirmation link later redirects.
  HttpResponse signup(HttpClient& client, const std::string& email) {
    return client.request("POST", "/auth/v1/signup?redirect_to=" + url_encode("http://localhost:3000/auth/callback"),
                          json{{"email", email}, {"password", "secret123"}}.dump(),
                          with(anon(), {{"Content-Type", "application/json"}}));
  }
  HttpResponse page(const std::string& query, const Headers& h = {}) {
    return client_->request("GET", "/__dev/mailbox" + query, "",
                            with({{"Host", "127.0.0.1:" + std::to_string(local_->port())}}, h));
  }
  // The confirmation links of a page, as a browser reads its href attributes.
  static std::vector<std::string> confirm_links(const std::string& html) {
    std::vector<std::string> out;
    // The pattern needs class before href, as the page writes them. regex_replace undoes &amp; as
    // a browser does, so href="...verify?token=t&amp;type=signup" gives
    // ...verify?token=t&type=signup.
    std::regex re("<a class=\"confirm\" href=\"([^\"]*)\"");
    for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
      out.push_back(std::regex_replace((*it)[1].str(), std::regex("&amp;"), "&"));
    return out;
  }

  std::unique_ptr<gateway::Server> local_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(DevMailboxPageTest, ListsTheConfirmationMailAndItsLinkConfirmsTheAccount) {
  // The address is signed up in mixed case and asked for in lower case. The heading shows the
  // lowered form, and "Envoyé à" shows the case that was sent. The second address must not appear.
  ASSERT_EQ(signup(*client_, "Nouvelle@Example.test").status, 200);
  ASSERT_EQ(signup(*client_, "autre@example.test").status, 200);

  auto r = page("?to=" + url_encode("nouvelle@example.test"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
  EXPECT_THAT(r.body, HasSubstr("<html lang=\"fr\">"));
  EXPECT_THAT(r.body, HasSubstr("Messages pour nouvelle@example.test (1)"));
  EXPECT_THAT(r.body, HasSubstr("Confirmez votre inscription"));
  EXPECT_THAT(r.body, HasSubstr("Envoyé à Nouvelle@Example.test"));
  EXPECT_THAT(r.body, Not(HasSubstr("autre@example.test")));  // one address's mail only
  // Never cached, framed, shared with other origins or given as a referrer.
  EXPECT_EQ(r.header("cache-control"), "no-store");
  EXPECT_EQ(r.header("x-frame-options"), "DENY");
  EXPECT_EQ(r.header("referrer-policy"), "no-referrer");
  EXPECT_THAT(r.header("content-security-policy"), HasSubstr("default-src 'none'"));
  EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u);

  auto links = confirm_links(r.body);
  ASSERT_EQ(links.size(), 1u) << r.body;
  std::string prefix = "http://127.0.0.1:" + std::to_string(local_->port()) + "/auth/v1/verify?";
  // rfind(prefix, 0) == 0 is a starts-with test: the link is absolute and points at this server's
  // own host and port.
  ASSERT_EQ(links[0].rfind(prefix, 0), 0u) << links[0];

  // Not confirmed yet; following the link (as the browser does on a click) confirms it.
  auto early = client_->request("POST", "/auth/v1/token?grant_type=password",
                                json{{"email", "nouvelle@example.test"}, {"password", "secret123"}}.dump(),
                                with(anon(), {{"Content-Type", "application/json"}}));
  // A password sign-in before confirmation gets 400.
  EXPECT_EQ(early.status, 400);
  // Only the path and query from "/auth/v1/" on are sent, because client_ is already bound to the
  // server in the link.
  auto followed = client_->request("GET", links[0].substr(links[0].find("/auth/v1/")));
  EXPECT_EQ(followed.status, 303) << followed.body;
  EXPECT_EQ(followed.header("location").rfind("http://localhost:3000/auth/callback#access_token=", 0), 0u)
      << followed.header("location");
  // lower(email) matches the row whatever case the address was stored in.
  auto confirmed = cluster().exec(
      "SELECT (email_confirmed_at IS NOT NULL)::text AS confirmed FROM auth.users WHERE lower(email) = 'nouvelle@example.test'");
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(confirmed.at(0, "confirmed"), "true");
}

TEST_F(DevMailboxPageTest, AnswersWithAFormForNoAddressAndEscapesWhatItShows) {
  struct Case {
    const char* query;
    int status;
    const char* shows;
  };
  // An empty query and an empty `to` both give the bare form. An unknown but valid address gives
  // 200 with no messages. The decoded script payload contains @, so it is taken as an address and
  // must come back escaped. No @, or bytes that are not UTF-8 (0xFF never is), gives 400.
  const Case cases[] = {
      {"", 200, "Saisissez l'adresse"},
      {"?to=", 200, "Saisissez l'adresse"},
      {"?to=personne%40example.test", 200, "Aucun message pour cette adresse"},
      {"?to=%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E%40x", 200, "&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;@x"},
      {"?to=sans-arobase", 400, "Cette adresse e-mail n'est pas valide."},
      {"?to=%FF%FE%40x", 400, "Cette adresse e-mail n'est pas valide."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = page(c.query);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.body, HasSubstr(c.shows));
    // Every answer, the 400 ones included, carries the form again and never a raw script tag.
    EXPECT_THAT(r.body, HasSubstr("<form method=\"get\" action=\"/__dev/mailbox\">"));
    EXPECT_THAT(r.body, Not(HasSubstr("<script>")));
  }
}

TEST_F(DevMailboxPageTest, DoesNotExistOutsideLocalDevelopmentOrThroughAProxy) {
  ASSERT_EQ(signup(*client_, "cachee@example.test").status, 200);
  const std::string query = "?to=cachee%40example.test";
  ASSERT_EQ(page(query).status, 200);
  // localhost without a port and a bracketed IPv6 loopback with a port also count as local.
  for (const char* host : {"localhost", "[::1]:1234"}) EXPECT_EQ(page(query, {{"Host", host}}).status, 200) << host;

  // What a proxy or another site's page sends.
  const Headers refused[] = {
      {{"Host", "brindle.example.com"}},
      {{"Host", "127.0.0.1.nip.io"}},
      {{"Host", ""}},
      {{"X-Forwarded-For", "203.0.113.9"}},
      {{"Forwarded", "for=203.0.113.9"}},
      {{"X-Forwarded-Host", "brindle.example.com"}},
      {{"X-Real-IP", "203.0.113.9"}},
  };
  // Each set either replaces the default Host or adds a forwarding header next to it. Either way
  // the answer is 404, and the body must not repeat the address.
  for (const auto& h : refused) {
    SCOPED_TRACE(h.begin()->first + ": " + h.begin()->second);
    auto r = page(query, h);
    EXPECT_EQ(r.status, 404);
    EXPECT_THAT(r.body, Not(HasSubstr("cachee")));
  }
  // Only GET reaches the page; a POST to the same path is 404.
  EXPECT_EQ(client_->request("POST", "/__dev/mailbox" + query, "", anon()).status, 404);

  // A gateway without local development mode (the default) has no such page, and one without any
  // mailbox keeps no mail at all.
  auto settings = env_->settings;
  // local_dev is not set on this copy, and dev_mailbox is turned off, so signing up here must add
  // no dev_mail row.
  settings.dev_mailbox = false;
  gateway::Server deployed(settings);
  deployed.start();
  HttpClient client("127.0.0.1", deployed.port());
  auto r = client.request("GET", "/__dev/mailbox" + query);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["message"], "Not found");
  // The row count is read before the sign-up and compared with the count after it, so rows from
  // earlier sign-ups in this test do not matter.
  auto before = cluster().exec("SELECT count(*) FROM brindle_internal.dev_mail").rows[0][0];
  ASSERT_EQ(signup(client, "deploiement@example.test").status, 200);
  EXPECT_EQ(cluster().exec("SELECT count(*) FROM brindle_internal.dev_mail").rows[0][0], before);
  deployed.stop();
}

TEST(DevMailboxSettings, LocalDevelopmentModeOnlyListensOnLoopback) {
  struct Case {
    const char* host;
    bool accepted;
  };
  const Case cases[] = {{"127.0.0.1", true}, {"localhost", true}, {"::1", true},       {"127.0.0.2", true},
                        {"0.0.0.0", false},  {"::", false},       {"192.0.2.10", false}, {"brindle.example.com", false}};
  // The required variables are set, so only the host decides each case. The accepted cases show
  // that reading settings does not connect to the unreachable database.
  setenv("BRINDLE_PG_CONNINFO", "host=/nonexistent dbname=brindle", 1);
  setenv("BRINDLE_JWT_SECRET", "a-secret-of-at-least-thirty-two-characters", 1);
  setenv("BRINDLE_ANON_KEY", "anon", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    setenv("BRINDLE_BACKEND_HOST", c.host, 1);
    setenv("BRINDLE_LOCAL_DEV", "1", 1);
    if (c.accepted) {
      EXPECT_TRUE(gateway::settings_from_env().local_dev);
    } else {
      try {
        gateway::settings_from_env();
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("BRINDLE_LOCAL_DEV"));
      }
    }
    // Off (the default), any address is fine.
    unsetenv("BRINDLE_LOCAL_DEV");
    // Right after the refusal, the same host is accepted with the mode unset.
    EXPECT_FALSE(gateway::settings_from_env().local_dev);
  }
  // Clears the variables so later tests in the process do not inherit them.
  for (const char* v : {"BRINDLE_PG_CONNINFO", "BRINDLE_JWT_SECRET", "BRINDLE_ANON_KEY", "BRINDLE_BACKEND_HOST"})
    unsetenv(v);

  // A server given the mode with a wider address refuses to start.
  gateway::Settings s;
  // The mode is set directly, skipping the environment check, so start() is the one that must
  // refuse, with a message naming loopback.
  s.bind_address = "0.0.0.0";
  s.port = 0;
  s.pg_conninfo = "host=/nonexistent dbname=brindle";
  s.jwt_secret = "a-secret-of-at-least-thirty-two-characters";
  s.anon_key = "anon";
  s.local_dev = true;
  gateway::Server server(s);
  try {
    server.start();
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("loopback"));
  }
}

}  // namespace
}  // namespace brindle::testing
