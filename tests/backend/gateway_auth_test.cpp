// /auth/v1/: sign-up with a mailed link, code exchange with proof key, password sign-in,
// rotating refresh tokens, sign-out, user update, resend and the sign-in lock.
#include <gmock/gmock.h>

#include "crypto.h"
#include "gateway_harness.h"

namespace brindle::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Helpers wrap the /auth/v1/ endpoints and the development mailbox so each test reads as a user
// flow. Every request except the mailbox reads carries the anon key.
class AuthTest : public GatewayTest {
 protected:
  const std::string callback = "http://localhost:3000/auth/callback";

  static std::string challenge_of(const std::string& verifier) {
    // The challenge is base64url of the SHA-256 of the verifier. The pkce grant succeeds only if
    // the server derives the same value from the verifier it is later given.
    return gateway::crypto::base64url_encode(gateway::crypto::sha256(verifier));
  }

  HttpResponse signup(const std::string& email, const std::string& password, const std::string& verifier,
                      const std::string& redirect) {
    json body = {{"email", email}, {"password", password}, {"data", json::object()}};
    // An empty verifier means no proof key is sent. The mailed link then signs the browser in
    // through the URL fragment instead of returning a code.
    if (!verifier.empty()) {
      body["code_challenge"] = challenge_of(verifier);
      body["code_challenge_method"] = "s256";
    }
    // The redirect is URL-encoded because it carries its own ":" and "/" and could carry "?".
    return post("/auth/v1/signup?redirect_to=" + url_encode(redirect), body, anon());
  }

  // Returns the mails sent to an address as a JSON array, with the newest at index 0. The lookup
  // ignores case, as the sign-up test shows.
  json mails(const std::string& to) { return get("/__dev/mail?to=" + url_encode(to), {}).json(); }

  // Opens the newest mailed link as a browser would (no key) and returns the redirect target.
  std::string follow_link(const std::string& to) {
    auto list = mails(to);
    EXPECT_FALSE(list.empty());
    std::string link = list[0]["link"];
    // The link is absolute; keeping only the path from /auth/v1/ sends it to the test server
    // whatever host it names.
    auto path = link.substr(link.find("/auth/v1/"));
    auto r = get(path, {});
    // Following the link answers 303, and its Location carries either the code, the fragment
    // session or an error.
    EXPECT_EQ(r.status, 303) << r.body;
    return r.header("location");
  }

  static std::string code_in(const std::string& location) {
    auto at = location.find("code=");
    // Returns everything after "code=", so the code must be the last parameter. For example,
    // "…/callback?code=abc" gives "abc". A fragment or error location with no "code=" gives an
    // empty string.
    return at == std::string::npos ? std::string() : location.substr(at + 5);
  }

  HttpResponse grant(const std::string& type, const json& body) {
    // The grant type travels in the query string and its parameters in the JSON body.
    return post("/auth/v1/token?grant_type=" + type, body, anon());
  }
  HttpResponse sign_in(const std::string& email, const std::string& password) {
    return grant("password", {{"email", email}, {"password", password}});
  }
};

TEST_F(AuthTest, SignUpMailLinkAndCodeExchangeGiveASession) {
  // The verifier is 9 + 50 = 59 characters.
  const std::string verifier = "verifier-" + std::string(50, 'v');
  auto r = signup("new@example.test", "secret123", verifier, callback);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["email"], "new@example.test");
  EXPECT_TRUE(r.json()["email_confirmed_at"].is_null());
  std::string user_id = r.json()["id"];

  // Before the link is followed, password sign-in is refused with a specific error_code rather
  // than the generic credentials message.
  auto refused = sign_in("new@example.test", "secret123");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["msg"], "Email not confirmed");
  EXPECT_EQ(refused.json()["error_code"], "email_not_confirmed");

  // The upper-case local part checks that the mailbox lookup ignores case.
  auto list = mails("NEW@example.test");
  ASSERT_EQ(list.size(), 1u);
  for (const char* key : {"to", "subject", "text", "link"}) EXPECT_TRUE(list[0].contains(key)) << key;
  EXPECT_THAT(list[0]["text"].get<std::string>(), HasSubstr(list[0]["link"].get<std::string>()));

  std::string location = follow_link("new@example.test");
  EXPECT_THAT(location, StartsWith(callback + "?code="));
  auto session = grant("pkce", {{"auth_code", code_in(location)}, {"code_verifier", verifier}});
  ASSERT_EQ(session.status, 200) << session.body;
  auto s = session.json();
  EXPECT_EQ(s["token_type"], "bearer");
  EXPECT_EQ(s["expires_in"], 3600);
  // The access token lasts 3600 seconds, and expires_at is an absolute time in seconds that lies
  // in the future.
  EXPECT_GT(s["expires_at"].get<long long>(), gateway::jwt::now_seconds());
  EXPECT_FALSE(s["refresh_token"].get<std::string>().empty());
  EXPECT_EQ(s["user"]["id"], user_id);
  EXPECT_FALSE(s["user"]["email_confirmed_at"].is_null());

  auto me = get("/auth/v1/user", as(s["access_token"]));
  ASSERT_EQ(me.status, 200) << me.body;
  EXPECT_EQ(me.json()["email"], "new@example.test");
  // The session works for REST as this user.
  auto profile = get("/rest/v1/profiles?select=id", as(s["access_token"]));
  // Row-level rules return only this user's own profile row.
  EXPECT_EQ(profile.json(), json::array({{{"id", user_id}}}));

  EXPECT_EQ(sign_in("new@example.test", "secret123").status, 200);
  // The link and the code are spent.
  EXPECT_THAT(follow_link("new@example.test"), HasSubstr("error=access_denied"));
  // A spent code answers 404, the same as an unknown one.
  EXPECT_EQ(grant("pkce", {{"auth_code", code_in(location)}, {"code_verifier", verifier}}).status, 404);
}

TEST_F(AuthTest, AWrongVerifierIsRefusedAndSpendsTheCode) {
  const std::string verifier = std::string(64, 'a');
  ASSERT_EQ(signup("pkce@example.test", "secret123", verifier, callback).status, 200);
  std::string code = code_in(follow_link("pkce@example.test"));
  ASSERT_FALSE(code.empty());
  // The mismatch is reported with its own error_code.
  auto wrong = grant("pkce", {{"auth_code", code}, {"code_verifier", std::string(64, 'b')}});
  EXPECT_EQ(wrong.status, 400);
  EXPECT_EQ(wrong.json()["error_code"], "bad_code_verifier");
  // The failed attempt consumed the code, so even the right verifier now gets 404. Each code
  // allows a single verifier attempt.
  EXPECT_EQ(grant("pkce", {{"auth_code", code}, {"code_verifier", verifier}}).status, 404);
  EXPECT_EQ(grant("pkce", {{"auth_code", "made-up"}, {"code_verifier", verifier}}).status, 404);
}

TEST_F(AuthTest, SignUpChecksItsInputAndKeepsRedirectsAtHome) {
  // Input checks in order of the lines below: a 5-character password gets 422, an address without
  // "@" gets 400, a request with no apikey gets 401, and truncated JSON gets 400 with a msg field.
  EXPECT_EQ(signup("short@example.test", "12345", "", callback).status, 422);
  EXPECT_EQ(signup("not-an-address", "secret123", "", callback).status, 400);
  EXPECT_EQ(post("/auth/v1/signup", {{"email", "x@example.test"}, {"password", "secret123"}}, {}).status, 401);
  auto bad = http().request("POST", "/auth/v1/signup", "{\"email\":", with(anon(), {{"Content-Type", "application/json"}}));
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.json().contains("msg"));

  ASSERT_EQ(signup("away@example.test", "secret123", "", "https://evil.example/steal").status, 200);
  std::string link = mails("away@example.test")[0]["link"];
  // The sign-up is accepted, but the mailed link's redirect_to is replaced by the default origin.
  EXPECT_THAT(link, HasSubstr("redirect_to=" + url_encode("http://localhost:3000")));
  // Without a proof key the link signs the browser in through the address fragment.
  EXPECT_THAT(follow_link("away@example.test"), StartsWith("http://localhost:3000#access_token="));

  // Signing up again with a confirmed address reveals nothing and sends nothing.
  cluster().create_user("taken@example.test", "secret123", true);
  // Signing up again for a confirmed address answers 200 exactly like a fresh sign-up. No mail is
  // sent and the stored password is untouched.
  auto again = signup("taken@example.test", "other123", "", callback);
  EXPECT_EQ(again.status, 200);
  EXPECT_TRUE(mails("taken@example.test").empty());
  EXPECT_EQ(sign_in("taken@example.test", "other123").status, 400);
}

TEST_F(AuthTest, ConflictingSignUpsLeaveThePasswordToTheMailboxOwner) {
  // Someone else registers the address first; the owner of the mailbox signs up afterwards.
  ASSERT_EQ(signup("owner@example.test", "intruder1", "", callback).status, 200);
  // The second sign-up for an unconfirmed address is also accepted and mails a second link.
  ASSERT_EQ(signup("owner@example.test", "owners-pw", "", callback).status, 200);
  auto list = mails("owner@example.test");
  ASSERT_EQ(list.size(), 2u);
  // Neither password is the account's: following a link confirms it and signs the browser in,
  // and that session sets the password.
  std::string location = follow_link("owner@example.test");
  ASSERT_THAT(location, StartsWith("http://localhost:3000/auth/callback#access_token="));
  // 13 is the length of "access_token=", and the token ends at the next "&" of the fragment.
  std::string token = location.substr(location.find("access_token=") + 13);
  token = token.substr(0, token.find('&'));
  EXPECT_EQ(sign_in("owner@example.test", "intruder1").status, 400);
  // Both sign-up passwords are refused, so only the session from the link can set a password.
  EXPECT_EQ(sign_in("owner@example.test", "owners-pw").status, 400);
  auto set = http().request("PUT", "/auth/v1/user", R"({"password":"owners-new"})",
                            with(as(token), {{"Content-Type", "application/json"}}));
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(sign_in("owner@example.test", "owners-new").status, 200);
  EXPECT_EQ(sign_in("owner@example.test", "intruder1").status, 400);
}

TEST_F(AuthTest, ResendMailsANewLinkThatKeepsTheProofKey) {
  const std::string verifier = std::string(60, 'r');
  ASSERT_EQ(signup("again@example.test", "secret123", verifier, callback).status, 200);
  auto r = post("/auth/v1/resend", {{"type", "signup"}, {"email", "again@example.test"}}, anon());
  EXPECT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(mails("again@example.test").size(), 2u);
  // The newest link, followed with the original verifier, still yields a session. The proof key
  // survives the resend.
  std::string code = code_in(follow_link("again@example.test"));
  EXPECT_EQ(grant("pkce", {{"auth_code", code}, {"code_verifier", verifier}}).status, 200);
  // Unknown addresses get the same answer and no mail.
  EXPECT_EQ(post("/auth/v1/resend", {{"type", "signup"}, {"email", "nobody@example.test"}}, anon()).status, 200);
  // An unknown address gets the same 200 and no mail, so resend does not reveal which addresses
  // are registered.
  EXPECT_TRUE(mails("nobody@example.test").empty());
}

TEST_F(AuthTest, RefreshTokensRotateAndAReplayEndsTheSession) {
  cluster().create_user("rot@example.test", "secret123", true);
  auto first = sign_in("rot@example.test", "secret123").json();
  std::string t1 = first["refresh_token"];
  // Exchanging t1 returns a new pair, and t2 must differ from t1.
  auto second = grant("refresh_token", {{"refresh_token", t1}});
  ASSERT_EQ(second.status, 200) << second.body;
  std::string t2 = second.json()["refresh_token"];
  EXPECT_NE(t1, t2);
  EXPECT_EQ(get("/auth/v1/user", as(second.json()["access_token"])).status, 200);

  auto replay = grant("refresh_token", {{"refresh_token", t1}});
  EXPECT_EQ(replay.status, 400);
  EXPECT_EQ(replay.json()["error_code"], "refresh_token_already_used");
  // Replaying t1 also invalidates t2, which was issued from it, so the whole session ends.
  EXPECT_EQ(grant("refresh_token", {{"refresh_token", t2}}).status, 400);
  EXPECT_EQ(grant("refresh_token", {{"refresh_token", "unknown"}}).status, 400);
  // Only digests are stored.
  EXPECT_TRUE(cluster().exec("SELECT 1 FROM auth.refresh_tokens WHERE token_hash IN ($1, $2)", {t1, t2}).empty());
}

TEST_F(AuthTest, SignOutRevokesTheSession) {
  cluster().create_user("out@example.test", "secret123", true);
  auto s = sign_in("out@example.test", "secret123").json();
  auto r = http().request("POST", "/auth/v1/logout?scope=global", "", as(s["access_token"]));
  EXPECT_EQ(r.status, 204);
  // After a global sign-out the refresh token is refused. The access token gets 403 rather than
  // 401, and signing out with only the anon key gets 401.
  EXPECT_EQ(grant("refresh_token", {{"refresh_token", s["refresh_token"]}}).status, 400);
  EXPECT_EQ(get("/auth/v1/user", as(s["access_token"])).status, 403);
  EXPECT_EQ(http().request("POST", "/auth/v1/logout", "", anon()).status, 401);
}

TEST_F(AuthTest, TheUserEndpointRefusesBadTokens) {
  cluster().create_user("tok@example.test", "secret123", true);
  std::string token = sign_in("tok@example.test", "secret123").json()["access_token"];
  std::string id = cluster().exec("SELECT id::text FROM auth.users WHERE email = 'tok@example.test'").rows[0][0].value();
  EXPECT_EQ(get("/auth/v1/user", as(token)).status, 200);
  // A token with an extra character fails verification. The two token_for variants, one with -5 in
  // place of 3600 and one with role service_role, are refused with 401 too.
  EXPECT_EQ(get("/auth/v1/user", as(token + "x")).status, 401);
  EXPECT_EQ(get("/auth/v1/user", as(token_for(id, -5))).status, 401);
  EXPECT_EQ(get("/auth/v1/user", as(token_for(id, 3600, "service_role"))).status, 401);
  auto r = get("/auth/v1/user", anon());
  EXPECT_EQ(r.status, 401);
  // The 401 body carries a msg field.
  EXPECT_TRUE(r.json().contains("msg"));
}

TEST_F(AuthTest, UpdateUserChangesPasswordAndMetadata) {
  cluster().create_user("upd@example.test", "secret123", true);
  auto s = sign_in("upd@example.test", "secret123").json();
  auto r = http().request("PUT", "/auth/v1/user", R"({"password":"better456","data":{"full_name":"Ada"}})",
                          with(as(s["access_token"]), {{"Content-Type", "application/json"}}));
  ASSERT_EQ(r.status, 200) << r.body;
  // "data" lands in user_metadata, and the password change takes effect at once for sign-in.
  EXPECT_EQ(r.json()["user_metadata"]["full_name"], "Ada");
  EXPECT_EQ(sign_in("upd@example.test", "secret123").status, 400);
  EXPECT_EQ(sign_in("upd@example.test", "better456").status, 200);
  r = http().request("PUT", "/auth/v1/user", R"({"password":"123"})",
                     with(as(s["access_token"]), {{"Content-Type", "application/json"}}));
  // The same length rule as sign-up applies: a 3-character password gets 422.
  EXPECT_EQ(r.status, 422);
}

TEST_F(AuthTest, FailedAttemptsLockTheAccount) {
  cluster().create_user("lock@example.test", "secret123", true);
  for (int i = 0; i < 5; ++i) {
    auto r = sign_in("lock@example.test", "wrong-password");
    EXPECT_EQ(r.status, 400);
    // Each wrong password gets the generic message, the same as for an unknown address (last
    // line).
    EXPECT_EQ(r.json()["msg"], "Invalid login credentials");
  }
  auto locked = sign_in("lock@example.test", "secret123");
  EXPECT_EQ(locked.status, 400);
  // After five failures even the right password is refused, with error_code user_banned.
  EXPECT_EQ(locked.json()["error_code"], "user_banned");
  EXPECT_EQ(sign_in("nobody@example.test", "secret123").json()["msg"], "Invalid login credentials");
}

TEST_F(AuthTest, TheMailboxAnswersOnlyWhenSwitchedOn) {
  auto settings = env_->settings;
  settings.dev_mailbox = false;
  // A second server copies the shared settings with only the mailbox switched off.
  gateway::Server quiet(settings);
  quiet.start();
  HttpClient client("127.0.0.1", quiet.port());
  auto r = client.request("GET", "/__dev/mail?to=a@example.test");
  EXPECT_EQ(r.status, 404);
  // The disabled route still answers with a JSON object, and the shared server, whose mailbox
  // stays on, still gives 200.
  EXPECT_TRUE(r.json().is_object());
  quiet.stop();
  EXPECT_EQ(get("/__dev/mail?to=a@example.test", {}).status, 200);
}

}  // namespace
}  // namespace brindle::testing
