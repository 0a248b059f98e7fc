// The auth client against a throwaway brindle-backend: sign-up with the proof-key flow, the
// confirmation link from the development mailbox, the stored session across a restart, the
// automatic refresh, sign-out, and that no token ever reaches a log line or an error text.
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "signed_in_fixture.h"

namespace brindle::sync_testing {
namespace {

class AuthFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = &Backend::shared();
    brindle::testing::PgCluster::shared().reset();
    log_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(2000);
    spdlog::default_logger()->sinks().push_back(log_);
    spdlog::set_level(spdlog::level::debug);
    open_client();
  }
  void TearDown() override {
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), log_), sinks.end());
  }

  // A fresh settings handle and client over the same file: what a restart of the process gives.
  void open_client() {
    client_.reset();
    settings_.reset();
    settings_ = store::Settings::open(dir_ / "settings.db");
    store::AuthOptions o;
    o.clock = [this] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
             clock_offset_;
    };
    client_ = std::make_unique<store::BackendClient>(io_, backend_->options(), curl_, *settings_, o);
    client_->auth().on_state_change([this](const std::string& event, const Json&) {
      events_.push_back(event);
      if (event == "TOKEN_REFRESHED") clock_offset_ = 0;
    });
    client_->auth().start();
  }

  std::string all_logs() {
    std::string out;
    for (const auto& line : log_->last_formatted()) out += line;
    return out;
  }

  store::testing::TempDir dir_;
  asio::io_context io_;
  store::CurlTransport curl_;
  Backend* backend_ = nullptr;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_;
  std::unique_ptr<store::Settings> settings_;
  std::unique_ptr<store::BackendClient> client_;
  std::vector<std::string> events_;
  std::int64_t clock_offset_ = 0;
};

TEST_F(AuthFlowTest, SignUpConfirmRestartRefreshSignOut) {
  auto& auth = client_->auth();
  const std::string email = "ada" + std::to_string(::getpid()) + "@example.test";

  // Sign-up: a user, no session yet, and a mail with the confirmation link.
  auto up = run(io_, auth.sign_up(email, "correct horse", "http://localhost:3000/auth/callback"));
  ASSERT_TRUE(up.ok()) << up.error->message;
  EXPECT_EQ(up.data["user"]["email"], email);
  EXPECT_TRUE(up.data["session"].is_null());
  EXPECT_TRUE(up.data["user"]["email_confirmed_at"].is_null());
  Json mail = backend_->last_mail(email);
  ASSERT_TRUE(mail.is_object());
  const std::string link = mail["link"];

  // Opening the link confirms and sends the browser back with a code (the proof-key flow).
  auto at = link.find("/auth/v1/verify");
  ASSERT_NE(at, std::string::npos);
  auto confirm = backend_->get(link.substr(at));
  ASSERT_EQ(confirm.status, 303);
  const std::string location = confirm.header("location");
  ASSERT_EQ(location.rfind("http://localhost:3000/auth/callback?code=", 0), 0u) << location;
  const std::string code = location.substr(location.find("code=") + 5);

  auto exchanged = run(io_, auth.exchange_code_for_session(code));
  ASSERT_TRUE(exchanged.ok()) << exchanged.error->message;
  EXPECT_EQ(exchanged.data["user"]["email"], email);
  EXPECT_EQ(events_, std::vector<std::string>{"SIGNED_IN"});
  const std::string first_access = auth.access_token();
  const std::string first_refresh = auth.session()->value("refresh_token", "");
  ASSERT_FALSE(first_access.empty());

  // The session is in the settings file, which only its owner may read.
  auto stored = settings_->get("sb-auth-token");
  ASSERT_TRUE(stored);
  EXPECT_EQ(Json::parse(*stored)["refresh_token"], first_refresh);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "settings.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(settings_->get("sb-auth-token-code-verifier")) << "the verifier is spent by the exchange";

  // Restart: a new client over the same file is still signed in, and the service agrees.
  events_.clear();
  open_client();
  ASSERT_TRUE(client_->auth().session());
  auto user = run(io_, client_->auth().get_user());
  ASSERT_TRUE(user.ok()) << user.error->message;
  EXPECT_EQ(user.data["user"]["email"], email);
  EXPECT_FALSE(user.data["user"]["email_confirmed_at"].is_null());
  auto session = run(io_, client_->auth().get_session());
  EXPECT_EQ(session.data["session"]["access_token"], first_access);
  EXPECT_TRUE(events_.empty());

  // Time passes to within the refresh margin: the next start refreshes at once.
  clock_offset_ = 3600 - 30;
  open_client();
  ASSERT_TRUE(pump_until(io_, [&] { return !events_.empty(); }));
  EXPECT_EQ(events_, std::vector<std::string>{"TOKEN_REFRESHED"});
  const std::string second_access = client_->auth().access_token();
  EXPECT_NE(second_access, first_access);
  EXPECT_NE(Json::parse(*settings_->get("sb-auth-token"))["refresh_token"], first_refresh);
  ASSERT_TRUE(run(io_, client_->auth().get_user()).ok());

  // Update: USER_UPDATED, the session keeps its tokens.
  auto updated = run(io_, client_->auth().update_user({{"data", {{"full_name", "Ada"}}}}));
  ASSERT_TRUE(updated.ok()) << updated.error->message;
  EXPECT_EQ(events_.back(), "USER_UPDATED");
  EXPECT_EQ(client_->auth().access_token(), second_access);

  // Sign-out: SIGNED_OUT, nothing stored, and the old refresh token is dead at the service.
  const std::string last_refresh = client_->auth().session()->value("refresh_token", "");
  auto out = run(io_, client_->auth().sign_out());
  EXPECT_TRUE(out.ok());
  EXPECT_EQ(events_.back(), "SIGNED_OUT");
  EXPECT_FALSE(settings_->get("sb-auth-token"));
  EXPECT_FALSE(client_->auth().session());
  auto missing = run(io_, client_->auth().get_user());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error->code, "session_missing");
  open_client();
  EXPECT_FALSE(client_->auth().session());

  // No token in any log line.
  const std::string logs = all_logs();
  for (const auto& secret : {first_access, first_refresh, second_access, last_refresh}) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(logs.find(secret), std::string::npos);
  }
}

TEST_F(AuthFlowTest, PasswordSignInErrorsComeWithTheServiceCodeAndMessage) {
  const std::string email = "bob" + std::to_string(::getpid()) + "@example.test";
  brindle::testing::PgCluster::shared().create_user(email, "right password", true);
  auto wrong = run(io_, client_->auth().sign_in_with_password(email, "wrong password"));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error->code, "invalid_credentials");
  EXPECT_EQ(wrong.error->message, "Invalid login credentials");
  EXPECT_EQ(wrong.error->message.find("wrong password"), std::string::npos);
  EXPECT_TRUE(events_.empty());

  auto right = run(io_, client_->auth().sign_in_with_password(email, "right password"));
  ASSERT_TRUE(right.ok()) << right.error->message;
  EXPECT_EQ(right.data["user"]["email"], email);
  EXPECT_EQ(events_, std::vector<std::string>{"SIGNED_IN"});
  EXPECT_FALSE(client_->auth().user_id().empty());
}

TEST_F(AuthFlowTest, RefusedRefreshEndsTheSessionAndUnreachableServiceKeepsIt) {
  const std::string email = "cy" + std::to_string(::getpid()) + "@example.test";
  brindle::testing::PgCluster::shared().create_user(email, "some password", true);
  ASSERT_TRUE(run(io_, client_->auth().sign_in_with_password(email, "some password")).ok());

  // The service is out of reach: the session stays.
  {
    FaultyTransport down(curl_);
    down.fail = [](const store::HttpRequest&) { return true; };
    store::AuthClient offline(io_, backend_->options(), down, *settings_);
    offline.start();
    EXPECT_FALSE(run(io_, offline.refresh_session()));
    EXPECT_TRUE(offline.session());
    EXPECT_TRUE(settings_->get("sb-auth-token"));
  }

  // The session was ended elsewhere (sign-out revokes every session): the refresh is refused.
  store::AuthClient other(io_, backend_->options(), curl_, *settings_);
  other.start();
  run(io_, client_->auth().sign_out());
  std::vector<std::string> seen;
  other.on_state_change([&](const std::string& e, const Json&) { seen.push_back(e); });
  EXPECT_FALSE(run(io_, other.refresh_session()));
  EXPECT_EQ(seen, std::vector<std::string>{"SIGNED_OUT"});
  EXPECT_FALSE(other.session());
}

TEST_F(AuthFlowTest, SignOutDuringARefreshStaysSignedOut) {
  const std::string email = "ed" + std::to_string(::getpid()) + "@example.test";
  brindle::testing::PgCluster::shared().create_user(email, "some password", true);
  ASSERT_TRUE(run(io_, client_->auth().sign_in_with_password(email, "some password")).ok());
  bool done = false;
  asio::co_spawn(io_, client_->auth().refresh_session(), [&](std::exception_ptr, bool) { done = true; });
  run(io_, client_->auth().sign_out());
  ASSERT_TRUE(pump_until(io_, [&] { return done; }));
  EXPECT_FALSE(client_->auth().session());
  EXPECT_FALSE(settings_->get("sb-auth-token"));
  EXPECT_EQ(events_.back(), "SIGNED_OUT");
}

TEST_F(AuthFlowTest, ConcurrentRefreshesShareOneRequest) {
  const std::string email = "di" + std::to_string(::getpid()) + "@example.test";
  brindle::testing::PgCluster::shared().create_user(email, "some password", true);
  ASSERT_TRUE(run(io_, client_->auth().sign_in_with_password(email, "some password")).ok());
  // A refresh token can be used once: two refreshes at the same time must not both spend it.
  auto both = [this]() -> asio::awaitable<std::pair<bool, bool>> {
    bool a = false, b = false;
    int done = 0;
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, client_->auth().refresh_session(), [&](std::exception_ptr, bool r) { a = r; ++done; });
    asio::co_spawn(ex, client_->auth().refresh_session(), [&](std::exception_ptr, bool r) { b = r; ++done; });
    asio::steady_timer t(ex);
    while (done < 2) {
      t.expires_after(std::chrono::milliseconds(10));
      co_await t.async_wait(asio::use_awaitable);
    }
    co_return std::make_pair(a, b);
  };
  auto [a, b] = run(io_, both());
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  EXPECT_TRUE(run(io_, client_->auth().get_user()).ok()) << "the session survived both refreshes";
}

}  // namespace
}  // namespace brindle::sync_testing
