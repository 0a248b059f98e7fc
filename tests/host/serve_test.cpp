// Serve mode over real loopback connections: the access address and its cookie, assets, the
// bridge endpoint, events and refusals.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <thread>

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
using testing::HttpAnswer;
using testing::http_request;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Headers = std::map<std::string, std::string>;

// The Cookie header a browser sends back for a Set-Cookie answer ("name=value").
std::string cookie_pair(const HttpAnswer& answer) {
  const auto it = answer.headers.find("set-cookie");
  return it == answer.headers.end() ? std::string() : it->second.substr(0, it->second.find(';'));
}

// Opens the events socket with `headers` on the upgrade request; throws when it is refused.
std::unique_ptr<websocket::stream<boost::asio::ip::tcp::socket>> open_events(boost::asio::io_context& io, uint16_t port,
                                                                             const std::string& target, Headers headers) {
  auto ws = std::make_unique<websocket::stream<boost::asio::ip::tcp::socket>>(io);
  ws->next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
  ws->set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  ws->handshake("127.0.0.1:" + std::to_string(port), target);
  return ws;
}

json next_frame(websocket::stream<boost::asio::ip::tcp::socket>& ws) {
  beast::flat_buffer buffer;
  ws.read(buffer);
  return json::parse(beast::buffers_to_string(buffer.data()));
}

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
    server.emplace(core, table, options("access-key"));
    port = server->start();
    // Every test but those about the door itself speaks as the admitted browser.
    cookie = cookie_pair(http_request(port, "GET", "/__open?key=access-key"));
  }

  // Built field by field: g++ 12 destroys a member of a designated-initialiser temporary of this
  // aggregate twice.
  static serve::ServeOptions options(std::string access_key) {
    serve::ServeOptions o;
    o.port = 0;
    o.token = "secret-token";
    o.access_key = std::move(access_key);
    o.max_body_bytes = 4096;
    o.policy_sources = {{"http://127.0.0.1:54321", "ws://127.0.0.1:54321", "https://api.github.com"}, {"http://127.0.0.1:54321"}};
    return o;
  }

  // A request of the admitted browser.
  HttpAnswer request(const std::string& method, const std::string& target, Headers headers = {}, const std::string& body = {}) {
    headers.emplace("Cookie", cookie);
    return http_request(port, method, target, headers, body);
  }

  // Runs `f` on the core thread and returns what it returns.
  template <typename F>
  auto on_core(F f) {
    std::promise<decltype(f())> done;
    core.post([&] { done.set_value(f()); });
    return done.get_future().get();
  }

  static assets::BuiltTable damaged(assets::BuiltTable t) {
    for (size_t s = 0; s < t.slot_keys.size(); ++s)
      if (t.slot_keys[s] == "/assets/broken.js")
        for (uint64_t i = 0; i < t.slot_sizes[s]; ++i) t.blob[t.slot_offsets[s] + i] = '\xff';
    return t;
  }

  HttpAnswer ipc(const json& body, Headers headers = {{"X-Brindle-Token", "secret-token"}}) {
    headers["Content-Type"] = "application/json";
    return request("POST", "/__ipc", headers, body.dump());
  }

  assets::BuiltTable built;
  assets::AssetTable table;
  bridge::CoreRuntime core;
  std::optional<serve::ServeServer> server;
  uint16_t port = 0;
  std::string cookie;
};

TEST_F(ServeTest, ServesPagesWithTheTokenAndUnknownPathsWithTheStartPage) {
  for (const char* path : {"/", "/api/ai/note-command", "/tasks?x=1"}) {
    auto answer = request("GET", path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.headers["content-type"], "text/html") << path;
    EXPECT_NE(answer.body.find("<head><meta name=\"brindle-ipc-token\" content=\"secret-token\"><title>"), std::string::npos);
  }
  auto script = request("GET", "/assets/app.js");
  EXPECT_EQ(script.headers["content-type"], "text/javascript");
  EXPECT_EQ(script.body, "console.log(1)");
  auto head = request("HEAD", "/assets/app.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "14");
  EXPECT_TRUE(head.body.empty());
}

TEST_F(ServeTest, HandsStoredBlocksToBrowsersThatAcceptBrotli) {
  auto script = request("GET", "/assets/app.js", {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
  EXPECT_EQ(script.headers["content-encoding"], "br");
  EXPECT_EQ(script.headers["content-type"], "text/javascript");
  EXPECT_EQ(assets::brotli_decompress({reinterpret_cast<const uint8_t*>(script.body.data()), script.body.size()}),
            "console.log(1)");

  // Pages carry the token, so they are always decompressed; q=0 refuses Brotli.
  auto page = request("GET", "/", {{"Accept-Encoding", "br"}});
  EXPECT_EQ(page.headers.count("content-encoding"), 0u);
  EXPECT_NE(page.body.find("brindle-ipc-token"), std::string::npos);
  EXPECT_EQ(request("GET", "/assets/app.js", {{"Accept-Encoding", "br;q=0, gzip"}}).body, "console.log(1)");

  // A block that does not decompress does not answer, whichever way it would be sent.
  for (const char* encoding : {"br", "identity"}) {
    auto broken = request("GET", "/assets/broken.js", {{"Accept-Encoding", encoding}});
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

  answer = request("POST", "/__ipc", {{"X-Brindle-Token", "secret-token"}}, "{not json");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(json::parse(answer.body)["code"], "bad_request");
}

TEST_F(ServeTest, RefusesForeignHostsOriginsAndMissingTokens) {
  EXPECT_EQ(request("GET", "/", {{"Host", "evil.test"}}).status, 403);
  EXPECT_EQ(request("GET", "/", {{"Host", "127.0.0.1:1"}}).status, 403);
  EXPECT_EQ(request("GET", "/", {{"Host", "localhost:" + std::to_string(port)}}).status, 200);

  const json version{{"cmd", "plugin:app|version"}};
  EXPECT_EQ(ipc(version, {}).status, 401);
  EXPECT_EQ(ipc(version, {{"X-Brindle-Token", "secret-tokeN"}}).status, 401);
  EXPECT_EQ(ipc(version, {{"X-Brindle-Token", "secret-token"}, {"Origin", "https://evil.test"}}).status, 403);
  EXPECT_EQ(ipc(version, {{"X-Brindle-Token", "secret-token"}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}}).status, 200);
  EXPECT_EQ(request("GET", "/__ipc", {{"X-Brindle-Token", "secret-token"}}).status, 405);

  // No CORS grant, not even to a preflight.
  const auto preflight = request("OPTIONS", "/__ipc",
                                      {{"Origin", "https://evil.test"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(preflight.headers.count("access-control-allow-origin"), 0u);
  EXPECT_EQ(ipc(version).headers.count("access-control-allow-origin"), 0u);
}

TEST_F(ServeTest, EveryAnswerCarriesTheScriptPolicyAndMayNotBeFramed) {
  // Its connect-src names this server's sockets besides the configured services.
  const std::string policy = server->content_policy();
  const std::string own = "ws://127.0.0.1:" + std::to_string(port) + " ws://localhost:" + std::to_string(port);
  EXPECT_NE(policy.find("connect-src 'self' " + own + " http://127.0.0.1:54321 ws://127.0.0.1:54321 https://api.github.com;"),
            std::string::npos)
      << policy;
  // Pages, assets, the access page, the door, bridge answers and refusals alike.
  const json version{{"cmd", "plugin:app|version"}};
  for (const auto& answer : {request("GET", "/"), request("GET", "/assets/app.js"), http_request(port, "GET", "/"),
                             http_request(port, "GET", "/__open?key=wrong"), request("GET", "/__open?key=access-key"),
                             request("GET", "/", {{"Host", "evil.test"}}), ipc(version), ipc(version, {})}) {
    EXPECT_EQ(answer.headers.at("x-frame-options"), "DENY");
    EXPECT_EQ(answer.headers.at("content-security-policy"), policy);
  }
}

TEST_F(ServeTest, RefusesOversizedBodies) {
  const json big{{"cmd", "plugin:app|version"}, {"args", {{"pad", std::string(10'000, 'x')}}}};
  EXPECT_EQ(ipc(big).status, 413);
}

TEST_F(ServeTest, CarriesEventsOverTheWebSocket) {
  boost::asio::io_context io;
  EXPECT_THROW(open_events(io, port, "/__events?token=wrong", {{"Cookie", cookie}}), boost::system::system_error);

  auto ws = open_events(io, port, "/__events?token=secret-token", {{"Cookie", cookie}});
  // The first frame says the core delivers to this socket and names its stream; an event emitted
  // after it arrives.
  const json ready = next_frame(*ws);
  EXPECT_EQ(ready["event"], "bridge:ready");
  EXPECT_TRUE(std::regex_match(ready["payload"]["stream"].get<std::string>(), std::regex("[0-9a-f]{32}")));
  ASSERT_EQ(ipc({{"cmd", "plugin:event|emit"}, {"args", {{"event", "ping"}, {"payload", 1}}}}).status, 200);
  const auto frame = next_frame(*ws);
  EXPECT_EQ(frame["event"], "ping");
  EXPECT_EQ(frame["payload"], 1);
}

// A page's listen counts for the core (which hands a due reminder to one listening page) exactly
// as long as that page's events socket is open, when the call names the socket's stream.
TEST_F(ServeTest, AListenerLastsAsLongAsThePagesSocket) {
  const std::string event = "notification:show";
  auto listeners = [&] { return on_core([&] { return core.events().listener_count(event); }); };
  boost::asio::io_context io;
  auto ws = open_events(io, port, "/__events?token=secret-token", {{"Cookie", cookie}});
  const std::string stream = next_frame(*ws)["payload"]["stream"];
  const json listen{{"cmd", "plugin:event|listen"}, {"args", {{"event", event}}}};
  const Headers on_stream{{"X-Brindle-Token", "secret-token"}, {"X-Brindle-Stream", stream}};

  // A call that names no stream, or one that is not open, makes no listener that counts.
  for (const std::string named : {"", "0123456789abcdef0123456789abcdef"}) {
    Headers headers{{"X-Brindle-Token", "secret-token"}};
    if (!named.empty()) headers["X-Brindle-Stream"] = named;
    ASSERT_EQ(ipc(listen, headers).status, 200) << named;
    EXPECT_EQ(listeners(), 0u) << named;
  }

  const auto answer = ipc(listen, on_stream);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(listeners(), 1u);
  // The one event for one page reaches this socket.
  EXPECT_TRUE(on_core([&] { return core.events().emit_one(event, {{"title", "t"}}); }));
  const json frame = next_frame(*ws);
  EXPECT_EQ(frame["event"], event);
  EXPECT_EQ(frame["payload"]["title"], "t");

  // Unlistening ends it; a new listen, then the socket closing, ends that one too.
  const json unlisten{{"cmd", "plugin:event|unlisten"},
                      {"args", {{"event", event}, {"eventId", json::parse(answer.body)["data"]["id"]}}}};
  ASSERT_EQ(ipc(unlisten, on_stream).status, 200);
  EXPECT_EQ(listeners(), 0u);
  ASSERT_EQ(ipc(listen, on_stream).status, 200);
  EXPECT_EQ(listeners(), 1u);
  ws->close(websocket::close_code::normal);
  for (int i = 0; i < 1000 && listeners() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(listeners(), 0u);
  EXPECT_FALSE(on_core([&] { return core.events().emit_one(event, json::object()); }));
}

// Another account of the machine knows the address and nothing else: it gets the page saying how
// to open the application, no token, and neither the bridge nor the events.
TEST_F(ServeTest, AnswersOnlyTheAdmittedBrowser) {
  const std::string name = "brindle-serve-" + std::to_string(port);
  const std::string other_name = "brindle-serve-" + std::to_string(port == 65535 ? port - 1 : port + 1);
  const std::string value = cookie.substr(cookie.find('=') + 1);
  const std::vector<std::pair<std::string, Headers>> strangers = {
      {"no cookie", {}},
      {"a wrong value", {{"Cookie", name + "=" + std::string(value.size(), '0')}}},
      {"the value one character short", {{"Cookie", name + "=" + value.substr(1)}}},
      {"the value under another port's name", {{"Cookie", other_name + "=" + value}}},
      {"the access key as the value", {{"Cookie", name + "=access-key"}}},
      {"an empty value", {{"Cookie", name + "="}}},
  };
  const json version{{"cmd", "plugin:app|version"}};
  for (const auto& [who, headers] : strangers) {
    for (const char* path : {"/", "/tasks", "/notes/index.html", "/api/ai/note-command"}) {
      const auto page = http_request(port, "GET", path, headers);
      EXPECT_EQ(page.status, 403) << who << " " << path;
      EXPECT_EQ(page.headers.at("content-type"), "text/html; charset=utf-8") << who;
      EXPECT_NE(page.body.find("Ouvrez Brindle par son adresse d'accès"), std::string::npos) << who;
      EXPECT_NE(page.body.find("brindle serve"), std::string::npos) << who;
      EXPECT_EQ(page.body.find("secret-token"), std::string::npos) << who;
      EXPECT_EQ(page.body.find("brindle-ipc-token"), std::string::npos) << who;
      EXPECT_EQ(page.headers.count("set-cookie"), 0u) << who;
    }
    EXPECT_EQ(http_request(port, "HEAD", "/", headers).status, 403) << who;

    Headers call = headers;
    call["X-Brindle-Token"] = "secret-token";
    call["Content-Type"] = "application/json";
    const auto refused = http_request(port, "POST", "/__ipc", call, version.dump());
    EXPECT_EQ(refused.status, 401) << who;
    EXPECT_EQ(json::parse(refused.body)["code"], "unauthorized") << who;

    boost::asio::io_context io;
    EXPECT_THROW(open_events(io, port, "/__events?token=secret-token", headers), boost::system::system_error) << who;
  }
  // What holds nothing of the user's is served to anyone (a manifest is fetched without cookies).
  EXPECT_EQ(http_request(port, "GET", "/assets/app.js").body, "console.log(1)");
  // The admitted browser, for contrast.
  EXPECT_EQ(ipc(version).status, 200);
  EXPECT_NE(request("GET", "/tasks").body.find("secret-token"), std::string::npos);
}

TEST_F(ServeTest, TheAccessAddressAdmitsOnceAndOnlyWithItsKey) {
  serve::ServeServer door(core, table, options("the-one-time-key"));
  const uint16_t door_port = door.start();
  EXPECT_EQ(door.access_address(), "http://127.0.0.1:" + std::to_string(door_port) + "/__open?key=the-one-time-key");
  EXPECT_EQ(door.cookie_name(), "brindle-serve-" + std::to_string(door_port));
  auto open = [&](const std::string& method, const std::string& target, Headers headers = {}) {
    return http_request(door_port, method, target, headers);
  };

  // A wrong or missing key, and a HEAD (a link preview), admit nobody and use nothing up.
  const std::vector<std::pair<std::string, std::string>> misses = {
      {"GET", "/__open"}, {"GET", "/__open?key="}, {"GET", "/__open?key=the-one-time-kez"},
      {"GET", "/__open?key=the-one-time-key-and-more"}, {"HEAD", "/__open?key=the-one-time-key"}};
  for (const auto& [method, target] : misses) {
    const auto answer = open(method, target);
    EXPECT_EQ(answer.status, 403) << method << " " << target;
    EXPECT_EQ(answer.headers.count("set-cookie"), 0u) << target;
  }

  const auto admitted = open("GET", "/__open?key=the-one-time-key");
  EXPECT_EQ(admitted.status, 303);
  EXPECT_EQ(admitted.headers.at("location"), "/");
  EXPECT_EQ(admitted.headers.at("cache-control"), "no-store");
  const std::string set_cookie = admitted.headers.at("set-cookie");
  EXPECT_TRUE(std::regex_match(
      set_cookie, std::regex("brindle-serve-" + std::to_string(door_port) + "=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict")))
      << set_cookie;
  const std::string pass = cookie_pair(admitted);
  EXPECT_NE(pass.substr(pass.find('=')), cookie.substr(cookie.find('=')));  // each server has its own session

  // The key works once; the browser holding the cookie is simply sent on.
  const auto again = open("GET", "/__open?key=the-one-time-key");
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.headers.count("set-cookie"), 0u);
  const auto holder = open("GET", "/__open?key=anything", {{"Cookie", pass}});
  EXPECT_EQ(holder.status, 303);
  EXPECT_EQ(holder.headers.count("set-cookie"), 0u);
  const auto page = open("GET", "/", {{"Cookie", "theme=dark; " + pass + "; other=1"}});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<meta name=\"brindle-ipc-token\" content=\"secret-token\">"), std::string::npos);
  // This server's cookie opens nothing on the other one.
  EXPECT_EQ(http_request(port, "GET", "/", {{"Cookie", pass}}).status, 403);
}

// Opened from another site or a local file, the browser would not send a SameSite=Strict cookie
// along a redirect: the answer is a page of this origin that goes on to the start page.
TEST_F(ServeTest, AnAccessAddressOpenedFromElsewhereGoesOnFromAPageOfItsOwn) {
  serve::ServeServer door(core, table, options("key-from-a-file"));
  const uint16_t door_port = door.start();
  const auto answer = http_request(door_port, "GET", "/__open?key=key-from-a-file", {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers.count("location"), 0u);
  EXPECT_NE(answer.body.find("<meta http-equiv=\"refresh\" content=\"0;url=/\">"), std::string::npos);
  EXPECT_EQ(answer.body.find("<script"), std::string::npos);
  EXPECT_EQ(http_request(door_port, "GET", "/", {{"Cookie", cookie_pair(answer)}}).status, 200);
}

TEST(ServeSecrets, EveryRunDrawsItsOwnFromTheSystem) {
  assets::BuiltTable built = assets::build_table({{"/index.html", "<html><head></head></html>"}}, {});
  assets::AssetTable table(built.view());
  bridge::CoreRuntime core(bridge::PermissionSet::from_json(config::capabilities_json()));
  core.start();
  std::set<std::string> seen;
  for (int run = 0; run < 2; ++run) {
    serve::ServeServer server(core, table, serve::ServeOptions{});
    server.start();
    const std::string address = server.access_address();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(address, m, std::regex(R"(http://127\.0\.0\.1:[0-9]+/__open\?key=([0-9a-f]{64}))"))) << address;
    EXPECT_TRUE(std::regex_match(server.token(), std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(seen.insert(m[1]).second);
    EXPECT_TRUE(seen.insert(server.token()).second);
  }
}

TEST(HtmlToken, GoesRightAfterTheHeadTag) {
  EXPECT_EQ(serve::with_token_meta("<html><HEAD lang=x><b>", "t"),
            "<html><HEAD lang=x><meta name=\"brindle-ipc-token\" content=\"t\"><b>");
  EXPECT_EQ(serve::with_token_meta("<header>x</header>", "t"),
            "<meta name=\"brindle-ipc-token\" content=\"t\"><header>x</header>");
}

}  // namespace
}  // namespace brindle
