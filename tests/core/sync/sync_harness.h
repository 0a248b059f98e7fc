// Shared set-up of the store-services suites: a brindle-backend started in-process on the
// process's throwaway PostgreSQL cluster, a way to run the core's coroutines to completion on a
// test's io_context, a transport that fails on demand, and a tiny HTTP endpoint for the AI paths.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "server.h"
#include "run_on.h"
#include "store/backend_result.h"
#include "store/http_client.h"
#include "support/http_client.h"
#include "support/pg_cluster.h"

namespace brindle::sync_testing {

namespace asio = boost::asio;
using Json = nlohmann::json;

// One brindle-backend per test process, with the development mailbox on.
struct Backend {
  std::unique_ptr<gateway::Server> server;
  std::string anon_key;

  static Backend& shared() {
    // The function-local static runs this lambda once per process, on the first call. Later calls
    // get the same running server.
    static Backend b = [] {
      Backend e;
      auto& cluster = brindle::testing::PgCluster::shared();
      gateway::Settings s;
      // The process id makes the signing secret differ per process. The anon key is derived from
      // that secret, and both go to the server, so the keys clients send match the secret the
      // server checks with.
      std::string secret = "sync-secret-" + std::to_string(::getpid()) + "-0123456789abcdefghijklmnopqrstuvwxyz";
      e.anon_key = gateway::make_anon_key(secret);
      // Port 0 lets the system pick a free port. url() and port() later report the port it chose.
      s.port = 0;
      s.pg_conninfo = cluster.conninfo();
      s.jwt_secret = secret;
      s.anon_key = e.anon_key;
      s.dev_mailbox = true;
      s.dev_mailbox_keyless_loopback = true;
      s.site_url = "http://localhost:3000";
      // Cost 4 is the lowest bcrypt work factor, which keeps password hashing during sign-up and
      // sign-in fast.
      s.bcrypt_cost = 4;
      e.server = std::make_unique<gateway::Server>(s);
      e.server->start();
      return e;
    }();
    return b;
  }

  std::string url() const { return server->url(); }
  store::ClientOptions options(std::string platform = "desktop") const {
    store::ClientOptions o;
    o.url = url();
    o.anon_key = anon_key;
    o.platform = std::move(platform);
    // Each client built from these options uses this backend's URL and anon key with a 20-second
    // timeout.
    o.timeout = std::chrono::seconds(20);
    return o;
  }
  // GET on the backend itself (mailbox, confirmation links), without following redirects.
  brindle::testing::HttpResponse get(const std::string& target) {
    // A new client is made on every call, bound to the backend's loopback port.
    brindle::testing::HttpClient http("127.0.0.1", server->port());
    return http.request("GET", target);
  }
  // The newest mail to `to`.
  Json last_mail(const std::string& to) {
    // The address is URL-encoded so characters such as '+' or '@' reach the query intact.
    auto r = get("/__dev/mail?to=" + store::url_encode(to));
    Json list = r.json();
    // Returns null when the reply is not a non-empty array, for example before any mail was sent.
    if (!list.is_array() || list.empty()) return nullptr;
    return list[0];
  }
};

// Runs handlers until `ready()` or `limit` passes; returns ready().
inline bool pump_until(asio::io_context& io, const std::function<bool()>& ready,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  // The deadline is fixed once, so the total wait is bounded by limit however many handlers run.
  const auto end = std::chrono::steady_clock::now() + limit;
  // Without restart, run_one_for on an io_context that stopped after running out of work returns
  // at once and nothing gets pumped. Each wait is capped at 50 ms, so ready() is checked again
  // even when no handler fires.
  io.restart();
  while (!ready() && std::chrono::steady_clock::now() < end) io.run_one_for(std::chrono::milliseconds(50));
  // ready() is checked once more, so a condition met by the last handler is reported even when the
  // deadline has passed.
  return ready();
}

// A transport in front of another that refuses the requests `fail` picks (as a network failure),
// and remembers every request it saw.
class FaultyTransport final : public store::HttpTransport {
 public:
  // The wrapped transport is held by reference and must outlive this object.
  explicit FaultyTransport(store::HttpTransport& inner) : inner_(inner) {}
  // The predicate is checked per request. If it is empty, every request is forwarded.
  std::function<bool(const store::HttpRequest&)> fail;
  // 0: a failed request gets no answer (a network failure); otherwise this status, a refusal.
  int answer_status = 0;

  // Each request is recorded under the lock before the fail check, so refused requests also show
  // up in seen(). For a refused request, done runs synchronously, before start returns.
  void start(store::HttpRequest request, Completion done) override {
    {
      std::lock_guard lock(mu_);
      seen_.push_back(request);
    }
    if (fail && fail(request)) {
      store::HttpResponse r;
      if (answer_status) {
        r.status = answer_status;
        // A refusal carries this fixed JSON error body with the configured status.
        r.body = R"({"code":"22023","message":"injected refusal"})";
      } else {
        r.network_error = "injected failure";
      }
      done(std::move(r));
      return;
    }
    inner_.start(std::move(request), std::move(done));
  }
  // Returns a copy taken under the lock, so the caller can iterate it while other requests are
  // still being appended.
  std::vector<store::HttpRequest> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  store::HttpTransport& inner_;
  std::mutex mu_;
  std::vector<store::HttpRequest> seen_;
};

// Returns the value of the first header whose name matches exactly, with case counted. An absent
// header and an empty value both give "".
inline std::string header_of(const store::HttpRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

// A one-thread HTTP endpoint on 127.0.0.1 answering each request with `answer` (status, body).
class TinyServer {
 public:
  // Holds what the server saw of each request. Headers that are missing come back as empty
  // strings.
  struct Seen {
    std::string method, target, authorization, content_type, body, accept;
  };
  using Answer = std::function<std::pair<int, std::string>(const Seen&)>;
  // Extra response headers for a request (rate-limit headers, ...).
  using Headers = std::function<std::vector<std::pair<std::string, std::string>>(const Seen&)>;

  // The acceptor binds a free loopback port in the initializer list; io_ is declared before
  // acceptor_, so it is built first. The thread starts only after port_ is known.
  explicit TinyServer(Answer answer, Headers headers = {})
      : answer_(std::move(answer)), headers_(std::move(headers)), acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { loop(); });
  }
  // The accept loop blocks synchronously, so the destructor sets stopping_ and then connects a
  // throwaway socket to wake it. Without that connection, join would wait forever.
  ~TinyServer() {
    stopping_ = true;
    boost::system::error_code ec;
    asio::ip::tcp::socket poke(io_);
    poke.connect({asio::ip::address_v4::loopback(), port_}, ec);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  // Serves one connection at a time and one request per connection. A failed accept or read skips
  // that connection and waits for the next.
  void loop() {
    namespace http = boost::beast::http;
    for (;;) {
      asio::ip::tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      // stopping_ is checked before ec, so the wake-up connection from the destructor ends the
      // loop instead of being served.
      if (stopping_) return;
      if (ec) continue;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> req;
      http::read(s, buffer, req, ec);
      if (ec) continue;
      Seen seen{std::string(req.method_string()), std::string(req.target()), std::string(req[http::field::authorization]),
                std::string(req[http::field::content_type]), req.body(), std::string(req[http::field::accept])};
      {
        std::lock_guard lock(mu_);
        seen_.push_back(seen);
      }
      // The answer callback runs outside the lock, and only its copy of the request is shared with
      // seen().
      auto [status, body] = answer_(seen);
      // The response is HTTP/1.1 (11), and the callback's integer is cast straight to the status.
      http::response<http::string_body> res{static_cast<http::status>(status), 11};
      res.set(http::field::content_type, "application/json");
      // The extra headers are set after the content type, and set replaces a field of the same
      // name, so a callback can override it.
      if (headers_)
        for (const auto& [name, value] : headers_(seen)) res.set(name, value);
      res.keep_alive(false);
      res.body() = body;
      res.prepare_payload();
      http::write(s, res, ec);
      s.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    }
  }

  Answer answer_;
  Headers headers_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::thread thread_;
};

}  // namespace brindle::sync_testing

namespace brindle::sync_testing {

// A TCP relay on 127.0.0.1 in front of `target_port`, running on the test's io_context, whose
// connections can be cut at will (a network that drops).
class DroppingRelay {
 public:
  // The acceptor takes a free loopback port. The accept coroutine runs on the test's io_context,
  // so it only makes progress while the test pumps that context.
  DroppingRelay(asio::io_context& io, unsigned short target_port)
      : io_(io), target_(target_port), acceptor_(io, {asio::ip::address_v4::loopback(), 0}) {
    asio::co_spawn(io_, accept(), asio::detached);
  }
  // Closing the acceptor makes the pending accept fail, so the accept loop returns the next time
  // the context runs. drop_all closes the connections that are still open.
  ~DroppingRelay() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    drop_all();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  // Counts only connections whose onward connect to the target succeeded.
  int accepted() const { return accepted_; }
  // lock() skips sockets already freed after both pipes finished. The list is cleared, so later
  // connections are tracked from scratch.
  void drop_all() {
    for (auto& w : sockets_)
      if (auto s = w.lock()) {
        boost::system::error_code ec;
        s->close(ec);
      }
    sockets_.clear();
  }

 private:
  using Socket = asio::ip::tcp::socket;
  // Each accepted connection gets its own connection to the target. If that connect fails, the
  // accepted socket is released when in is replaced on the next pass. Two pipes, one per
  // direction, share ownership of both sockets.
  asio::awaitable<void> accept() {
    for (;;) {
      auto in = std::make_shared<Socket>(io_);
      boost::system::error_code ec;
      co_await acceptor_.async_accept(*in, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      auto out = std::make_shared<Socket>(io_);
      co_await out->async_connect({asio::ip::address_v4::loopback(), target_}, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) continue;
      ++accepted_;
      sockets_.push_back(in);
      sockets_.push_back(out);
      asio::co_spawn(io_, pipe(in, out), asio::detached);
      asio::co_spawn(io_, pipe(out, in), asio::detached);
    }
  }
  // Copies up to 16384 bytes per read. An error in either direction closes both sockets, which
  // makes the opposite pipe's pending read fail, so that pipe ends too.
  static asio::awaitable<void> pipe(std::shared_ptr<Socket> from, std::shared_ptr<Socket> to) {
    char buf[16384];
    for (;;) {
      boost::system::error_code ec;
      std::size_t n = co_await from->async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      co_await asio::async_write(*to, asio::buffer(buf, n), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    boost::system::error_code ignored;
    from->close(ignored);
    to->close(ignored);
  }

  asio::io_context& io_;
  unsigned short target_;
  asio::ip::tcp::acceptor acceptor_;
  // Weak pointers, so the relay does not keep a connection alive once both of its pipes have
  // ended.
  std::vector<std::weak_ptr<Socket>> sockets_;
  int accepted_ = 0;
};

}  // namespace brindle::sync_testing
