// Serve mode over real loopback connections: assets, the bridge endpoint, events and refusals.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "brindle_config.h"
#include "commands/shell_commands.h"
#include "assets/brotli_decode.h"
#include "serve/html_token.h"
#include "serve/serve_server.h"
#include "support/http_get.h"
#include "table_builder.h"

namespace brindle {
namespace {

using nlohmann::json;
using testing::http_request;

class ServeTest : public ::testing::Test {
 protected:
  ServeTest()
      : built(damaged(assets::build_table({{"/index.html", "<!doctype html><html><head><title>x</title></head><body>landing</body></html>"},
                                           {"/assets/app.js", "console.log(1)"},
                                           {"/assets/broken.js", "this block is damaged"}},
                                          {.quality = 5}))),
        table(built.view()),
        core(bridge::PermissionSet::from_json(config::capabilities_json())) {
    host::register_shell_commands(core, {});
    core.start();
    server.emplace(core, table, serve::ServeOptions{.port = 0, .token = "secret-token", .max_body_bytes = 4096});
    port = server->start();
  }

  static assets::BuiltTable damaged(assets::BuiltTable t) {
    for (size_t s = 0; s < t.slot_keys.size(); ++s)
      if (t.slot_keys[s] == "/assets/broken.js")
        for (uint64_t i = 0; i < t.slot_sizes[s]; ++i) t.blob[t.slot_offsets[s] + i] = '\xff';
    return t;
  }

  testing::HttpAnswer ipc(const json& body, std::map<std::string, std::string> headers = {{"X-Brindle-Token", "secret-token"}}) {
    headers["Content-Type"] = "application/json";
    return http_request(port, "POST", "/__ipc", headers, body.dump());
  }

  assets::BuiltTable built;
  assets::AssetTable table;
  bridge::CoreRuntime core;
  std::optional<serve::ServeServer> server;
  uint16_t port = 0;
};

TEST_F(ServeTest, ServesPagesWithTheTokenAndUnknownPathsWithTheStartPage) {
  for (const char* path : {"/", "/api/ai/note-command", "/tasks?x=1"}) {
    auto answer = http_request(port, "GET", path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.headers["content-type"], "text/html") << path;
    EXPECT_NE(answer.body.find("<head><meta name=\"brindle-ipc-token\" content=\"secret-token\"><title>"), std::string::npos);
  }
  auto script = http_request(port, "GET", "/assets/app.js");
  EXPECT_EQ(script.headers["content-type"], "text/javascript");
  EXPECT_EQ(script.body, "console.log(1)");
  auto head = http_request(port, "HEAD", "/assets/app.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "14");
  EXPECT_TRUE(head.body.empty());
}

TEST_F(ServeTest, HandsStoredBlocksToBrowsersThatAcceptBrotli) {
  auto script = http_request(port, "GET", "/assets/app.js", {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
  EXPECT_EQ(script.headers["content-encoding"], "br");
  EXPECT_EQ(script.headers["content-type"], "text/javascript");
  EXPECT_EQ(assets::brotli_decompress({reinterpret_cast<const uint8_t*>(script.body.data()), script.body.size()}),
            "console.log(1)");

  // Pages carry the token, so they are always decompressed; q=0 refuses Brotli.
  auto page = http_request(port, "GET", "/", {{"Accept-Encoding", "br"}});
  EXPECT_EQ(page.headers.count("content-encoding"), 0u);
  EXPECT_NE(page.body.find("brindle-ipc-token"), std::string::npos);
  EXPECT_EQ(http_request(port, "GET", "/assets/app.js", {{"Accept-Encoding", "br;q=0, gzip"}}).body, "console.log(1)");

  // A block that does not decompress does not answer, whichever way it would be sent.
  for (const char* encoding : {"br", "identity"}) {
    auto broken = http_request(port, "GET", "/assets/broken.js", {{"Accept-Encoding", encoding}});
    EXPECT_EQ(broken.headers["content-type"], "text/html") << encoding;
    EXPECT_NE(broken.body.find("landing"), std::string::npos) << encoding;
  }
}

TEST_F(ServeTest, AnswersBridgeCalls) {
  auto answer = ipc({{"cmd", "plugin:app|version"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body), json({{"ok", true}, {"data", "0.2.0"}}));

  answer = ipc({{"cmd", "plugin:log|log"}, {"args", {{"message", "hi"}}}});
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(json::parse(answer.body)["error"], "Command plugin:log|log not allowed by ACL");
  EXPECT_EQ(json::parse(answer.body)["code"], "not_allowed");

  answer = http_request(port, "POST", "/__ipc", {{"X-Brindle-Token", "secret-token"}}, "{not json");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(json::parse(answer.body)["code"], "bad_request");
}

TEST_F(ServeTest, RefusesForeignHostsOriginsAndMissingTokens) {
  EXPECT_EQ(http_request(port, "GET", "/", {{"Host", "evil.test"}}).status, 403);
  EXPECT_EQ(http_request(port, "GET", "/", {{"Host", "127.0.0.1:1"}}).status, 403);
  EXPECT_EQ(http_request(port, "GET", "/", {{"Host", "localhost:" + std::to_string(port)}}).status, 200);

  const json version{{"cmd", "plugin:app|version"}};
  EXPECT_EQ(ipc(version, {}).status, 401);
  EXPECT_EQ(ipc(version, {{"X-Brindle-Token", "secret-tokeN"}}).status, 401);
  EXPECT_EQ(ipc(version, {{"X-Brindle-Token", "secret-token"}, {"Origin", "https://evil.test"}}).status, 403);
  EXPECT_EQ(ipc(version, {{"X-Brindle-Token", "secret-token"}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}}).status, 200);
  EXPECT_EQ(http_request(port, "GET", "/__ipc", {{"X-Brindle-Token", "secret-token"}}).status, 405);

  // No CORS grant, not even to a preflight.
  const auto preflight = http_request(port, "OPTIONS", "/__ipc",
                                      {{"Origin", "https://evil.test"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(preflight.headers.count("access-control-allow-origin"), 0u);
  EXPECT_EQ(ipc(version).headers.count("access-control-allow-origin"), 0u);
}

TEST_F(ServeTest, NoAnswerMayBeFramedByAnotherSite) {
  // Pages, assets, bridge answers and refusals alike.
  const json version{{"cmd", "plugin:app|version"}};
  for (const auto& answer : {http_request(port, "GET", "/"), http_request(port, "GET", "/assets/app.js"),
                             http_request(port, "GET", "/", {{"Host", "evil.test"}}), ipc(version), ipc(version, {})}) {
    EXPECT_EQ(answer.headers.at("x-frame-options"), "DENY");
    EXPECT_EQ(answer.headers.at("content-security-policy"), "frame-ancestors 'none'");
  }
}

TEST_F(ServeTest, RefusesOversizedBodies) {
  const json big{{"cmd", "plugin:app|version"}, {"args", {{"pad", std::string(10'000, 'x')}}}};
  EXPECT_EQ(ipc(big).status, 413);
}

TEST_F(ServeTest, CarriesEventsOverTheWebSocket) {
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  boost::asio::io_context io;
  const std::string host = "127.0.0.1:" + std::to_string(port);

  websocket::stream<boost::asio::ip::tcp::socket> refused(io);
  refused.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
  EXPECT_THROW(refused.handshake(host, "/__events?token=wrong"), boost::system::system_error);

  websocket::stream<boost::asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
  ws.handshake(host, "/__events?token=secret-token");
  // The first frame says the core delivers to this socket; an event emitted after it arrives.
  auto next_frame = [&ws] {
    beast::flat_buffer buffer;
    ws.read(buffer);
    return json::parse(beast::buffers_to_string(buffer.data()));
  };
  EXPECT_EQ(next_frame()["event"], "bridge:ready");
  ASSERT_EQ(ipc({{"cmd", "plugin:event|emit"}, {"args", {{"event", "ping"}, {"payload", 1}}}}).status, 200);
  const auto frame = next_frame();
  EXPECT_EQ(frame["event"], "ping");
  EXPECT_EQ(frame["payload"], 1);
}

TEST(HtmlToken, GoesRightAfterTheHeadTag) {
  EXPECT_EQ(serve::with_token_meta("<html><HEAD lang=x><b>", "t"),
            "<html><HEAD lang=x><meta name=\"brindle-ipc-token\" content=\"t\"><b>");
  EXPECT_EQ(serve::with_token_meta("<header>x</header>", "t"),
            "<meta name=\"brindle-ipc-token\" content=\"t\"><header>x</header>");
}

}  // namespace
}  // namespace brindle
