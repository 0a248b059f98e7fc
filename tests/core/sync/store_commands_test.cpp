// The store services' bridge commands, driven through the bridge as a page would call them.
#include <gtest/gtest.h>

#include "brindle_config.h"
#include "bridge/core_runtime.h"
#include "store/store_commands.h"
#include "store/store_test_util.h"

namespace brindle::store {
namespace {

using Json = nlohmann::json;

class StoreCommandsTest : public ::testing::Test {
 protected:
  // The permission set comes from the app's capability config. The three origins trusted below are
  // the ones the platform test calls from. Commands are registered before core_.start().
  StoreCommandsTest() : core_(bridge::PermissionSet::from_json(config::capabilities_json())) {
    for (const char* o : {"http://127.0.0.1:1420", "brindle://localhost", "file://"}) core_.bridge().trust_origin(o);
    StoreServicesOptions o;
    o.platform = "desktop";
    o.data_dir = dir_.path();
    o.client.url = "http://127.0.0.1:9";  // nothing answers: these commands must not need the network
    o.client.anon_key = "anon";
    o.ai.base_url = o.client.url;
    // Records every emitted event in order, so a test can check the last one, as the sign-out
    // check does.
    o.emit = [this](const std::string& e, const Json& p) { events_.push_back({e, p}); };
    services_ = std::make_unique<StoreServices>(core_.context(), std::move(o));
    register_store_commands(core_, *services_);
    core_.start();
  }
  // The destructor body runs before any member is destroyed, so the runtime is stopped while
  // services_ still exists.
  ~StoreCommandsTest() override { core_.stop(); }

  bridge::Reply call(const std::string& cmd, Json args, const std::string& origin = "brindle://localhost") {
    // Sends the command as the "main" window from the given origin, with a null fourth field, and
    // blocks until the reply comes back.
    return core_.call_blocking({cmd, "main", origin, nullptr}, std::move(args));
  }

  testing::TempDir dir_;
  bridge::CoreRuntime core_;
  std::unique_ptr<StoreServices> services_;
  std::vector<std::pair<std::string, Json>> events_;
};

TEST_F(StoreCommandsTest, PlatformAndTimingsFollowTheCallersTransport) {
  struct Case {
    const char* origin;
    const char* platform;
    int grace;
  };
  // The platform name follows the caller's origin rather than options.platform, which is "desktop"
  // for every case. The web origin gets a 10000 ms grace period and the other two get 20000 ms.
  for (const Case& c : {Case{"brindle://localhost", "desktop", 20000}, Case{"http://127.0.0.1:1420", "web", 10000},
                        Case{"file://", "static", 20000}}) {
    SCOPED_TRACE(c.origin);
    auto p = call("plugin:sync|getPlatform", Json::object(), c.origin);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.data, c.platform);
    auto t = call("plugin:sync|getAuthTimeouts", Json::object(), c.origin);
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_EQ(t.data["dashboardGracePeriodMs"], c.grace);
  }
}

TEST_F(StoreCommandsTest, SetOnlineIsReadByTheWritePath) {
  ASSERT_TRUE(call("plugin:sync|setOnline", {{"online", false}}).ok);
  bool online = true;
  // The online flag is read on the core's own context, not on the test thread.
  core_.post([&] { online = services_->online().is_online(); });
  ASSERT_TRUE(call("plugin:sync|getPlatform", Json::object()).ok);  // the post above has run by now
  EXPECT_FALSE(online);

  // A string where a boolean belongs is refused as bad_arguments, and the message starts with the
  // command name.
  auto bad = call("plugin:sync|setOnline", {{"online", "yes"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.code, "bad_arguments");
  EXPECT_EQ(bad.error, "plugin:sync|setOnline: online must be true or false");
}

TEST_F(StoreCommandsTest, AuthCommandsAnswerWithDataAndErrorObjects) {
  auto s = call("plugin:auth|getSession", Json::object());
  ASSERT_TRUE(s.ok) << s.error;
  // With no session, getSession still succeeds. It returns the data/error pair with a null
  // session.
  EXPECT_EQ(s.data, (Json{{"data", {{"session", nullptr}}}, {"error", nullptr}}));

  auto u = call("plugin:auth|getUser", Json::object());
  ASSERT_TRUE(u.ok) << u.error;
  EXPECT_EQ(u.data["error"]["code"], "session_missing");

  // The service is out of reach: a resolved call carrying the error, no exception.
  auto in = call("plugin:auth|signInWithPassword", {{"email", "a@example.test"}, {"password", "secret-pass"}});
  ASSERT_TRUE(in.ok) << in.error;
  EXPECT_EQ(in.data["error"]["code"], "network_error");
  // The error message must not echo the password that was sent.
  EXPECT_EQ(in.data["error"]["message"].get<std::string>().find("secret-pass"), std::string::npos);

  auto missing = call("plugin:auth|signUp", {{"email", "a@example.test"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "plugin:auth|signUp: password is required");
  // Setting a role through updateUser is refused as bad arguments before any request is attempted.
  auto attrs = call("plugin:auth|updateUser", {{"attributes", {{"role", "service_role"}}}});
  EXPECT_FALSE(attrs.ok);
  EXPECT_EQ(attrs.code, "bad_arguments");

  auto out = call("plugin:auth|signOut", Json::object());
  ASSERT_TRUE(out.ok) << out.error;
  // No sign-in succeeded above, yet signOut still emits auth:state with SIGNED_OUT and a null
  // session.
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().first, "auth:state");
  EXPECT_EQ(events_.back().second, (Json{{"event", "SIGNED_OUT"}, {"session", nullptr}}));
}

TEST_F(StoreCommandsTest, PagesSeeSessionsWithoutTokens) {
  Json session = {{"access_token", "AT"}, {"refresh_token", "RT"}, {"expires_in", 3600}, {"expires_at", 99},
                  {"token_type", "bearer"}, {"user", {{"id", "u1"}}}};
  // Both token fields are removed and every other field is kept as given. An absent session
  // becomes JSON null.
  Json shown = AuthClient::public_session(session);
  EXPECT_EQ(shown, (Json{{"expires_in", 3600}, {"expires_at", 99}, {"token_type", "bearer"}, {"user", {{"id", "u1"}}}}));
  EXPECT_EQ(AuthClient::public_session(std::nullopt), nullptr);
}

}  // namespace
}  // namespace brindle::store
