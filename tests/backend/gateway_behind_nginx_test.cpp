// Two gateways over one database behind nginx, proxied with the directives of the README's
// "Several gateways" section (round robin, so consecutive requests alternate between them): the
// AI allowance, sign-up and its mailed link, and realtime changes work through the balancer as
// through one gateway, and the development mailbox page stays closed to requests it forwards.
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "gateway_harness.h"

namespace brindle::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string find_nginx() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (::access(p, X_OK) == 0) return p;
  return {};
}

unsigned short free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class BehindNginxTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    std::string nginx = find_nginx();
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs nginx-light)";
    auto settings = env_->settings;
    settings.ai_calls_per_minute = 30;
    settings.local_dev = true;  // its page must still be closed to what the balancer forwards
    for (auto& g : gateways_) {
      g = std::make_unique<gateway::Server>(settings);
      g->start();
    }

    char dir[] = "/dev/shm/brindle-nginx-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    std::filesystem::create_directories(dir_ + "/tmp");
    port_ = free_port();
    std::ofstream conf(dir_ + "/nginx.conf");
    conf << (::geteuid() == 0 ? "user root;\n" : "") << "worker_processes 1;\npid " << dir_ << "/nginx.pid;\n"
         << "error_log " << dir_ << "/error.log;\nevents { worker_connections 256; }\nhttp {\n  access_log off;\n";
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf << "  " << t << "_temp_path " << dir_ << "/tmp;\n";
    conf << "  upstream brindle_gateways {\n"
         << "    server 127.0.0.1:" << gateways_[0]->port() << ";\n"
         << "    server 127.0.0.1:" << gateways_[1]->port() << ";\n  }\n"
         << "  map $http_upgrade $connection_upgrade { default upgrade; '' close; }\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    client_max_body_size 11m;\n"
         << "    location / {\n"
         << "      proxy_pass http://brindle_gateways;\n"
         << "      proxy_http_version 1.1;\n"
         << "      proxy_set_header Host $host;\n"
         << "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
         << "      proxy_set_header X-Forwarded-Proto $scheme;\n"
         << "      proxy_set_header Upgrade $http_upgrade;\n"
         << "      proxy_set_header Connection $connection_upgrade;\n"
         << "      proxy_read_timeout 1h;\n"
         << "      proxy_buffering off;\n"
         << "    }\n  }\n}\n";
    conf.close();

    // Everything the child needs is made before fork: the gateways' threads run meanwhile.
    const std::string errors = dir_ + "/error.log", file = dir_ + "/nginx.conf";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(nginx.c_str(), "nginx", "-p", dir_.c_str(), "-e", errors.c_str(), "-c", file.c_str(), "-g",
              "daemon off;", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid_, 0);
    // Wait (generously) until nginx answers through to a gateway.
    for (int i = 0; i < 200; ++i) {
      try {
        if (HttpClient("127.0.0.1", port_).request("GET", "/health").status == 200) return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(50ms);
    }
    std::ifstream log(dir_ + "/error.log");
    FAIL() << "nginx did not start: " << std::string(std::istreambuf_iterator<char>(log), {});
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    for (auto& g : gateways_)
      if (g) g->stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  HttpClient balancer() { return HttpClient("127.0.0.1", port_); }

  std::unique_ptr<gateway::Server> gateways_[2];
  std::string dir_;
  unsigned short port_ = 0;
  pid_t pid_ = -1;
};

TEST_F(BehindNginxTest, TheAllowanceSignUpAndRealtimeWorkThroughTheBalancer) {
  HttpClient lb = balancer();
  // The AI allowance: 30 calls spread over both gateways, then every further call is refused,
  // on one gateway as on the other.
  User u = make_user("balanced@example.test");
  auto ai = [&] {
    return lb.request("POST", "/api/ai/suggest-prompts",
                      json{{"taskTitle", "Préparer la réunion"}, {"taskDescription", ""}}.dump(),
                      {{"Authorization", "Bearer " + u.token}, {"Content-Type", "application/json"}});
  };
  for (int i = 0; i < 30; ++i) ASSERT_EQ(ai().status, 200) << "call " << i + 1;
  EXPECT_EQ(ai().status, 429);
  EXPECT_EQ(ai().status, 429);

  // Sign-up, its mail and its link, each request landing on whichever gateway comes next.
  const std::string email = "equilibre@example.test";
  auto sent = lb.request("POST", "/auth/v1/signup?redirect_to=" + url_encode("http://localhost:3000/auth/callback"),
                         json{{"email", email}, {"password", "secret123"}}.dump(),
                         with(anon(), {{"Content-Type", "application/json"}}));
  ASSERT_EQ(sent.status, 200) << sent.body;
  for (int i = 0; i < 2; ++i) {
    auto mails = lb.request("GET", "/__dev/mail?to=" + url_encode(email)).json();
    ASSERT_EQ(mails.size(), 1u) << "read " << i + 1 << ": " << mails.dump();
  }
  std::string link = lb.request("GET", "/__dev/mail?to=" + url_encode(email)).json()[0]["link"];
  EXPECT_EQ(lb.request("GET", link.substr(link.find("/auth/v1/"))).status, 303);
  auto session = lb.request("POST", "/auth/v1/token?grant_type=password",
                            json{{"email", email}, {"password", "secret123"}}.dump(),
                            with(anon(), {{"Content-Type", "application/json"}}));
  ASSERT_EQ(session.status, 200) << session.body;
  std::string token = session.json()["access_token"];
  std::string id = session.json()["user"]["id"];

  // Realtime through the balancer: the socket stays with one gateway, a change written through
  // the other reaches it.
  WsClient ws("127.0.0.1", port_, "/realtime/v1/websocket?apikey=" + url_encode(anon_key()) + "&vsn=1.0.0");
  auto joined = join_channel(ws, "realtime:profile", token,
                             json::array({{{"event", "UPDATE"}, {"schema", "public"}, {"table", "profiles"}}}));
  ASSERT_EQ(joined["payload"]["status"], "ok") << joined.dump();
  for (int i = 0; i < 2; ++i) {
    auto r = lb.request("PATCH", "/rest/v1/profiles?id=eq." + id,
                        json{{"full_name", "Camille " + std::to_string(i)}}.dump(),
                        with(as(token), {{"Content-Type", "application/json"}}));
    ASSERT_EQ(r.status, 204) << r.body;
    auto change = wait_for_message(ws, "realtime:profile", "postgres_changes");
    ASSERT_TRUE(change) << "change " << i + 1;
    EXPECT_EQ((*change)["payload"]["data"]["record"]["full_name"], "Camille " + std::to_string(i));
  }
}

TEST_F(BehindNginxTest, TheDevelopmentMailboxPageIsClosedToForwardedRequests) {
  HttpClient lb = balancer();
  ASSERT_EQ(lb.request("POST", "/auth/v1/signup", json{{"email", "page@example.test"}, {"password", "secret123"}}.dump(),
                       with(anon(), {{"Content-Type", "application/json"}}))
                .status,
            200);
  // On the gateway itself, from this machine, the page shows the mail...
  HttpClient direct("127.0.0.1", gateways_[0]->port());
  auto shown = direct.request("GET", "/__dev/mailbox?to=page%40example.test");
  EXPECT_EQ(shown.status, 200);
  EXPECT_THAT(shown.body, ::testing::HasSubstr("Confirmez votre inscription"));
  // ...but what the balancer forwards (for anyone who reaches it) gets 404 on either gateway.
  for (int i = 0; i < 2; ++i) {
    auto r = lb.request("GET", "/__dev/mailbox?to=page%40example.test");
    EXPECT_EQ(r.status, 404);
    EXPECT_THAT(r.body, ::testing::Not(::testing::HasSubstr("Confirmez")));
  }
}

}  // namespace
}  // namespace brindle::testing
