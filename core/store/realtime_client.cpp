/*
 * Keeps one WebSocket to the backend's realtime endpoint on the core's io_context and multiplexes
 * change subscriptions over it as channel messages (phx_join, phx_leave, heartbeats on topic
 * "phoenix"). `subscribe` stores a Sub and starts the `run` coroutine. `run` connects, joins every
 * Sub, spawns the heartbeat and feeds each read to on_message until the socket fails; it then
 * reports CLOSED, waits out the backoff and reconnects while subscriptions remain. Outgoing text
 * goes through `outbox`, emptied by at most one `drain` at a time, so writes never overlap.
 * Coroutines hold a shared_ptr to Impl and stop once `closed` is set; Impl has no locks, so it
 * must only be used from the io_context's thread.
 */
#include "store/realtime_client.h"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <map>
#include <optional>

#include "store/http_client.h"

namespace brindle::store {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Json = nlohmann::json;

namespace {

// One open WebSocket, plain (ws://) or over TLS (wss://); the client above does not care which.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual asio::awaitable<void> write(const std::string& text) = 0;
  virtual asio::awaitable<std::string> read() = 0;
  // Closes the TCP socket under it: pending reads and writes end with an error.
  virtual void close() = 0;
};

// Puts a Beast websocket stream, plain TCP or TLS, behind the Connection interface.
template <typename Stream>
class ConnectionOf : public Connection {
 public:
  explicit ConnectionOf(std::unique_ptr<websocket::stream<Stream>> ws) : ws_(std::move(ws)) {}
  asio::awaitable<void> write(const std::string& text) override {
    ws_->text(true);
    co_await ws_->async_write(asio::buffer(text), asio::use_awaitable);
  }
  asio::awaitable<std::string> read() override {
    co_await ws_->async_read(buffer_, asio::use_awaitable);
    std::string text = beast::buffers_to_string(buffer_.data());
    // Emptying the buffer makes each read return exactly one whole message.
    buffer_.consume(buffer_.size());
    co_return text;
  }
  void close() override {
    boost::system::error_code ec;
    // Closing the lowest-layer socket, with no WebSocket close handshake, makes pending operations
    // fail at once; the close error itself is ignored.
    beast::get_lowest_layer(*ws_).socket().close(ec);
  }

 private:
  std::unique_ptr<websocket::stream<Stream>> ws_;
  beast::flat_buffer buffer_;
};

// Where the WebSocket lives: the backend's address with http:// read as ws:// and https:// as wss://.
struct Address {
  bool tls = false;
  std::string host, port;
};

std::optional<Address> parse_address(const std::string& url) {
  Address a;
  std::string rest;
  if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
    a.port = "80";
  } else if (url.rfind("https://", 0) == 0) {
    rest = url.substr(8);
    a.port = "443";
    a.tls = true;
  } else {
    return std::nullopt;
  }
  const std::string authority = rest.substr(0, rest.find('/'));
  const auto colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']') == std::string::npos) {
    a.host = authority.substr(0, colon);
    a.port = authority.substr(colon + 1);
  } else {
    a.host = authority;
  }
  // A missing host, or a colon with no port after it, is rejected.
  if (a.host.empty() || a.port.empty()) return std::nullopt;
  return a;
}

}  // namespace

struct RealtimeClient::Impl : std::enable_shared_from_this<Impl> {
  struct Sub {
    std::string topic;
    ChangeFilter filter;
    ChangeHandler on_change;
    StatusHandler on_status;
    std::string join_ref;
  };

  Impl(asio::io_context& io, ClientOptions o, std::function<std::string()> t, RealtimeOptions r)
      : io(io), options(std::move(o)), token(std::move(t)), rt(std::move(r)), pause(io), beat(io) {}

  asio::io_context& io;
  ClientOptions options;
  std::function<std::string()> token;
  RealtimeOptions rt;
  // Keyed by subscription id; the map makes reconnect joins run in id order.
  std::map<int, Sub> subs;
  int next_id = 1;
  long long next_ref = 1;
  // Non-null only while a connection is open. `drain` and `heartbeat` compare it with their own
  // socket to notice that their connection has been replaced.
  std::shared_ptr<Connection> ws;
  std::deque<std::string> outbox;
  // True while a drain runs, so `send` starts at most one.
  bool writing = false;
  // True while `run` is active, so ensure_running starts it only once.
  bool running = false;
  bool closed = false;
  // Ref of the heartbeat still waiting for its reply; empty once the reply arrives.
  std::string pending_heartbeat;
  asio::steady_timer pause, beat;
  std::unique_ptr<asio::ssl::context> tls;

  // Refs are increasing decimal strings, unique for the life of the client.
  std::string ref() { return std::to_string(next_ref++); }

  // A std::exception from a status handler is logged, not passed on into the read loop.
  void status(Sub& s, const std::string& st) {
    if (!s.on_status) return;
    try {
      s.on_status(st);
    } catch (const std::exception& e) {
      spdlog::warn("[Realtime] status handler failed: {}", e.what());
    }
  }

  // With no connection the message is dropped, not queued; `run` rejoins every Sub on connecting,
  // so joins are not lost.
  void send(const Json& message) {
    if (!ws) return;
    outbox.push_back(message.dump());
    if (writing) return;
    writing = true;
    // The drain is bound to the current socket and stops once `ws` points elsewhere.
    asio::co_spawn(io, drain(shared_from_this(), ws), asio::detached);
  }

  static asio::awaitable<void> drain(std::shared_ptr<Impl> self, std::shared_ptr<Connection> socket) {
    while (!self->outbox.empty() && self->ws == socket) {
      std::string text = std::move(self->outbox.front());
      self->outbox.pop_front();
      try {
        co_await socket->write(text);
      } catch (const std::exception&) {
        break;  // the reading side sees the same failure and reconnects
      }
    }
    self->writing = false;
  }

  // Sends phx_join with one postgres_changes binding built from the Sub's filter. on_message
  // matches the stored join_ref to the reply and reports SUBSCRIBED or CHANNEL_ERROR.
  void join(Sub& s) {
    Json binding = {{"event", s.filter.event}, {"schema", s.filter.schema}, {"table", s.filter.table}};
    if (!s.filter.filter.empty()) binding["filter"] = s.filter.filter;
    s.join_ref = ref();
    Json payload = {{"config",
                     {{"broadcast", {{"ack", false}, {"self", false}}},
                      {"presence", {{"key", ""}}},
                      {"postgres_changes", Json::array({binding})},
                      {"private", false}}}};
    std::string t = token();
    // The token goes into the join only when the provider returns a non-empty one.
    if (!t.empty()) payload["access_token"] = t;
    send({{"topic", s.topic}, {"event", "phx_join"}, {"payload", payload}, {"ref", s.join_ref}, {"join_ref", s.join_ref}});
  }

  // Does nothing after close, so a subscribe after close never reconnects.
  void ensure_running() {
    if (running || closed) return;
    running = true;
    asio::co_spawn(io, run(shared_from_this()), asio::detached);
  }

  void on_message(const std::string& text) {
    // Invalid JSON is skipped: parsing without exceptions yields a discarded value, which is not
    // an object.
    Json m = Json::parse(text, nullptr, false);
    if (!m.is_object()) return;
    const std::string topic = m.value("topic", ""), event = m.value("event", "");
    // A reply on the "phoenix" topic answers a heartbeat; a matching ref clears pending_heartbeat.
    if (topic == "phoenix" && event == "phx_reply") {
      if (m.value("ref", Json()).is_string() && m["ref"].get<std::string>() == pending_heartbeat) pending_heartbeat.clear();
      return;
    }
    // Every Sub with the message's topic is handled; since topics carry the subscription id,
    // normally only one matches.
    for (auto& [id, s] : subs) {
      if (s.topic != topic) continue;
      if (event == "phx_reply" && m.contains("ref") && m["ref"].is_string() && m["ref"].get<std::string>() == s.join_ref) {
        const Json& p = m.value("payload", Json::object());
        status(s, p.value("status", "") == "ok" ? "SUBSCRIBED" : "CHANNEL_ERROR");
      } else if (event == "postgres_changes") {
        const Json& p = m.value("payload", Json::object());
        // Only the payload's "data" goes to the change handler.
        if (!p.contains("data") || !s.on_change) continue;
        try {
          s.on_change(p["data"]);
        } catch (const std::exception& e) {
          spdlog::warn("[Realtime] change handler failed: {}", e.what());
        }
      } else if (event == "phx_error") {
        status(s, "CHANNEL_ERROR");
      }
    }
  }

  // Sends a heartbeat every rt.heartbeat. If the previous one is still unanswered at the next
  // tick, it closes the socket; run's read then fails and reconnects. It ends once its socket is
  // replaced or the client closes.
  static asio::awaitable<void> heartbeat(std::shared_ptr<Impl> self, std::shared_ptr<Connection> socket) {
    while (self->ws == socket && !self->closed) {
      self->beat.expires_after(self->rt.heartbeat);
      boost::system::error_code ec;
      co_await self->beat.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      // beat.cancel from `run` or `shut` ends the wait with an error.
      if (ec || self->ws != socket) co_return;
      if (!self->pending_heartbeat.empty()) {
        // The previous beat was never answered: the connection is dead even if TCP has not noticed.
        socket->close();
        co_return;
      }
      self->pending_heartbeat = self->ref();
      self->send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", Json::object()}, {"ref", self->pending_heartbeat}});
    }
  }

  // The TLS settings of every wss:// connection: the peer's certificate must chain to a trusted
  // authority (the system's, plus rt.ca_file when set) and name the host. Made once.
  asio::ssl::context& tls_context() {
    if (!tls) {
      tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
      tls->set_default_verify_paths();
      // load_verify_file throws when the file cannot be read; `run` catches that like a failed
      // connection and retries.
      if (!rt.ca_file.empty()) tls->load_verify_file(rt.ca_file);
      tls->set_verify_mode(asio::ssl::verify_peer);
    }
    return *tls;
  }

  // Opens the WebSocket (TCP, then TLS for wss://, then the upgrade). Throws on any failure.
  static asio::awaitable<std::shared_ptr<Connection>> open(std::shared_ptr<Impl> self, const Address& a) {
    asio::ip::tcp::resolver resolver(self->io);
    auto endpoints = co_await resolver.async_resolve(a.host, a.port, asio::use_awaitable);
    const std::string target =
        "/realtime/v1/websocket?apikey=" + url_encode(self->options.anon_key) + "&vsn=1.0.0";
    // The Host header always carries the port, even 80 or 443.
    const std::string host_header = a.host + ":" + a.port;
    if (!a.tls) {
      auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(self->io);
      auto& tcp = beast::get_lowest_layer(*ws);
      tcp.expires_after(std::chrono::seconds(10));
      co_await tcp.async_connect(endpoints, asio::use_awaitable);
      // The 10 s deadline covered only the connect; Beast's suggested client timeouts then govern
      // the WebSocket.
      tcp.expires_never();
      ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      co_await ws->async_handshake(host_header, target, asio::use_awaitable);
      co_return std::make_shared<ConnectionOf<beast::tcp_stream>>(std::move(ws));
    }
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    auto ws = std::make_unique<websocket::stream<TlsStream>>(self->io, self->tls_context());
    auto& tcp = beast::get_lowest_layer(*ws);
    tcp.expires_after(std::chrono::seconds(10));
    co_await tcp.async_connect(endpoints, asio::use_awaitable);
    boost::system::error_code not_an_address;
    // SNI is sent only for host names; an IP literal gets none.
    asio::ip::make_address(a.host, not_an_address);
    if (not_an_address && !SSL_set_tlsext_host_name(ws->next_layer().native_handle(), a.host.c_str()))
      throw boost::system::system_error(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
    ws->next_layer().set_verify_callback(asio::ssl::host_name_verification(a.host));
    co_await ws->next_layer().async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    // In the TLS branch the 10 s deadline covers both the connect and the TLS handshake.
    tcp.expires_never();
    ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    co_await ws->async_handshake(host_header, target, asio::use_awaitable);
    co_return std::make_shared<ConnectionOf<TlsStream>>(std::move(ws));
  }

  static asio::awaitable<void> run(std::shared_ptr<Impl> self) {
    std::size_t failures = 0;
    // Checked only between connections: after the last unsubscribe, the current connection stays
    // open until it fails.
    while (!self->closed && !self->subs.empty()) {
      const auto address = parse_address(self->options.url);
      // A bad address is treated as permanent: every Sub gets CHANNEL_ERROR, and `run` stops
      // without retrying.
      if (!address) {
        spdlog::warn("[Realtime] the backend address is neither http:// nor https://");
        for (auto& [id, s] : self->subs) self->status(s, "CHANNEL_ERROR");
        break;
      }
      bool opened = false;
      try {
        auto socket = co_await open(self, *address);
        // If close() came during the connect, the new socket is left unused.
        if (self->closed) co_return;
        opened = true;
        failures = 0;
        self->ws = socket;
        // Messages queued for the old connection are dropped; the joins below subscribe every Sub
        // again.
        self->outbox.clear();
        self->writing = false;
        self->pending_heartbeat.clear();
        for (auto& [id, s] : self->subs) self->join(s);
        asio::co_spawn(self->io, heartbeat(self, socket), asio::detached);
        // Reads until the socket fails, so this block always ends in an exception.
        for (;;) self->on_message(co_await socket->read());
      } catch (const boost::system::system_error& e) {
        // One line per outage, not one per attempt: a backend away for hours must not fill the log.
        if (!self->closed && (opened || failures == 0))
          spdlog::info("[Realtime] {}: {}", opened ? "connection lost" : "cannot connect", e.code().message());
      } catch (const std::exception& e) {
        if (!self->closed) spdlog::info("[Realtime] connection failed: {}", e.what());
      }
      // Clearing `ws` ends this socket's drain and heartbeat; the cancel wakes the heartbeat at
      // once.
      self->ws.reset();
      self->beat.cancel();
      if (self->closed) break;
      if (opened)
        for (auto& [id, s] : self->subs) self->status(s, "CLOSED");
      const auto& b = self->rt.backoff;
      // The wait follows the failure count and holds at the last entry: with backoff {1s, 2s, 5s}
      // the waits are 1s, 2s, 5s, 5s and so on. An empty list waits 1000 ms every time.
      auto wait = b.empty() ? std::chrono::milliseconds(1000) : b[std::min(failures, b.size() - 1)];
      ++failures;
      self->pause.expires_after(wait);
      boost::system::error_code ec;
      // A cancel from `shut` ends the pause early, and the loop condition then sees `closed`.
      co_await self->pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // Lets a later subscribe start `run` again.
    self->running = false;
  }

  // Cancels both timers and closes the socket, so each coroutine ends at its next check; Impl
  // lives until they drop their shared_ptr.
  void shut() {
    closed = true;
    pause.cancel();
    beat.cancel();
    if (ws) ws->close();
  }
};

RealtimeClient::RealtimeClient(asio::io_context& io, ClientOptions options, std::function<std::string()> access_token,
                               RealtimeOptions realtime_options)
    : impl_(std::make_shared<Impl>(io, std::move(options), std::move(access_token), std::move(realtime_options))) {}

RealtimeClient::~RealtimeClient() {
  // Dropping the Subs first releases their handlers before the coroutines unwind after shut.
  impl_->subs.clear();
  impl_->shut();
}

int RealtimeClient::subscribe(const std::string& channel, ChangeFilter filter, ChangeHandler on_change,
                              StatusHandler on_status) {
  // Ids start at 1 and are never reused.
  const int id = impl_->next_id++;
  Impl::Sub s;
  // Each subscription gets a topic of its own, so two parts of the core may use the same name.
  s.topic = "realtime:" + channel + ":" + std::to_string(id);
  s.filter = std::move(filter);
  s.on_change = std::move(on_change);
  s.on_status = std::move(on_status);
  auto& stored = impl_->subs[id] = std::move(s);
  // With a connection open, the Sub joins at once; otherwise `run` joins it on connecting.
  if (impl_->ws) impl_->join(stored);
  impl_->ensure_running();
  return id;
}

void RealtimeClient::unsubscribe(int id) {
  auto it = impl_->subs.find(id);
  if (it == impl_->subs.end()) return;
  // The phx_leave is dropped when no connection is open; the Sub is removed either way.
  impl_->send({{"topic", it->second.topic}, {"event", "phx_leave"}, {"payload", Json::object()}, {"ref", impl_->ref()}});
  impl_->subs.erase(it);
}

// Goes to every current channel, and only while connected, since `send` drops it otherwise; later
// joins take their token from the provider, not from this value.
void RealtimeClient::set_access_token(const std::string& token) {
  for (auto& [id, s] : impl_->subs)
    impl_->send({{"topic", s.topic}, {"event", "access_token"}, {"payload", {{"access_token", token}}}, {"ref", impl_->ref()}});
}

// True while a socket is open, which may be before any join is answered.
bool RealtimeClient::connected() const { return static_cast<bool>(impl_->ws); }

// After this the client never reconnects; subscribe still stores Subs, but ensure_running does
// nothing.
void RealtimeClient::close() { impl_->shut(); }

}  // namespace brindle::store
