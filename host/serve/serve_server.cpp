/*
 * Runs the serve mode's HTTP server on 127.0.0.1. start() binds the port, builds the content
 * policy, trusts the origin on the bridge and runs the io_context on the configured threads, and
 * each accepted connection becomes an HttpSession on its own strand. A session checks the Host
 * header, then routes the request: /__open (one-time access that sets the session cookie),
 * /__events (handed to an EventSocket that receives core events), /__ipc (bridge calls over POST),
 * and otherwise downloads or embedded assets. Impl holds the state they share: the session secret,
 * the bridge token, the access key and the map from stream ids to event sinks that /__ipc calls
 * use to act for their page.
 */
#include "serve/serve_server.h"

#include <filesystem>
#include <fstream>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "assets/asset_resolver.h"
#include "assets/verified_blocks.h"
#include "serve/html_token.h"

namespace brindle::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

// `size` bytes of the system's random source, in hexadecimal.
std::string random_hex(size_t size = 32) {
  std::vector<unsigned char> bytes(size);
  size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted. The loop keeps filling until
  // every byte is set: EINTR retries, and any other failure or a zero return throws.
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("no randomness available for the serve mode's secrets");
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each byte becomes two hex digits, high nibble first, so byte 0xa7 gives "a7" and the default
  // 32 bytes give 64 characters.
  for (unsigned char b : bytes) out += hex[b >> 4], out += hex[b & 15];
  return out;
}

// Compares in time independent of where the strings differ.
bool same_secret(std::string_view a, std::string_view b) {
  // Only a length mismatch returns early. For equal lengths every byte pair is visited and its XOR
  // OR-ed into diff, so any difference leaves diff non-zero.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The value of the cookie `name` in a Cookie header ("a=1; b=2"); empty when it is not there.
std::string cookie_value(std::string_view header, std::string_view name) {
  // Splits on ';', drops leading spaces and compares the text before '=' with the name, so "a=1;
  // b=2" with name "b" gives "2". The first matching pair wins, and a cookie with an empty value
  // reads the same as a missing one.
  while (!header.empty()) {
    const size_t semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
  }
  return {};
}

// What a browser without the session cookie is shown instead of a page: how to open the
// application. It carries no token and runs no script.
constexpr std::string_view kAccessPage = R"html(<!doctype html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Brindle : ouvrez l'application par son adresse d'accès</title>
</head>
<body>
<main>
<h1>Ouvrez Brindle par son adresse d'accès</h1>
<p>Ce serveur ne répond qu'à la personne qui l'a lancé, dans le navigateur où elle a ouvert son adresse d'accès.</p>
<p>Pour ouvrir l'application, utilisez l'adresse à usage unique que <code>brindle serve</code> affiche au démarrage, sur la ligne « Ouvrez Brindle à cette adresse ».</p>
<p>Cette adresse ne sert qu'une fois. Si elle a déjà servi, ou pour ouvrir Brindle dans un autre navigateur, arrêtez puis relancez <code>brindle serve</code> : il en affiche une nouvelle.</p>
</main>
</body>
</html>
)html";

// The answer to an access address opened from another site or a local file: browsers do not send
// a SameSite=Strict cookie along a redirect that another site started, so the page itself goes on
// to the start page (a navigation of this origin) instead of a redirect.
constexpr std::string_view kContinuePage = R"html(<!doctype html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta http-equiv="refresh" content="0;url=/">
<title>Brindle</title>
</head>
<body>
<p><a href="/">Continuer vers Brindle</a></p>
</body>
</html>
)html";

// Maps a bridge reply's error code to the HTTP status of a failed /__ipc answer. Any code not
// listed here becomes 400.
http::status status_for(const std::string& code) {
  if (code == codes::kNotAllowed) return http::status::forbidden;
  if (code == codes::kUnknownCommand || code == codes::kNotFound) return http::status::not_found;
  if (code == "unauthorized") return http::status::unauthorized;
  if (code == codes::kInternal) return http::status::internal_server_error;
  return http::status::bad_request;
}

// Returns the first pair whose name matches, percent-decoded, so "/__open?key=ab&x=1" with name
// "key" gives "ab". A matching name with no '=', a missing name, or a target without '?' all give
// an empty string.
std::string query_param(std::string_view target, std::string_view name) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? std::string() : assets::percent_decode_lossy(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// True when an Accept-Encoding header admits "br" (and does not give it q=0).
bool accepts_brotli(std::string_view header) {
  // Walks the comma-separated items, trimming spaces around each coding name. "gzip, br;q=0.5"
  // finds br with q 0.5 and answers true, while "br;q=0" answers false. Only the first br item
  // decides.
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    const size_t semi = item.find(';');
    std::string_view token = item.substr(0, semi);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    if (token != "br") continue;
    if (semi == std::string_view::npos) return true;
    const std::string params(item.substr(semi + 1));
    const size_t q = params.find("q=");
    return q == std::string::npos || std::strtod(params.c_str() + q + 2, nullptr) > 0;
  }
  return false;
}

}  // namespace

// State shared by every session and socket of one server. Sessions and sockets hold it by
// reference, so it must outlive the I/O threads that run them.
struct ServeServer::Impl {
  bridge::CoreRuntime& core;
  const assets::AssetTable& assets;
  // Declared after `assets`, so that reference is already bound when this member is built from it.
  const assets::VerifiedBlocks verified{assets};  // learnt once, at start
  ServeOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::signal_set signals{io};
  std::vector<std::thread> threads;
  // Zero until start() reads the bound port. options.port may be 0, in which case this holds the
  // port the system chose. origin(), host_ok, origin_ok and cookie_name all use it, so they are
  // only meaningful after start().
  uint16_t port = 0;

  // The session cookie's value, and whether the one-time access address has served.
  const std::string session = random_hex();
  // The session secret is made once per server, so cookies from an earlier run never match.
  // access_used is atomic because sessions on several threads can race for the access address; the
  // exchange in open_access lets exactly one win.
  std::atomic<bool> access_used{false};
  std::string policy;  // composed at start(), once the port is known

  // The open events sockets by stream id (any I/O thread).
  std::mutex streams_mutex;
  // Sinks are held weakly, so the map never keeps a closed socket's sink alive. A lingering entry
  // then locks to null.
  std::unordered_map<std::string, std::weak_ptr<bridge::EventSink>> streams;

  Impl(bridge::CoreRuntime& c, const assets::AssetTable& a, ServeOptions o) : core(c), assets(a), options(std::move(o)) {
    // Options may bring their own token and access key; empty ones get random 64-character values.
    if (options.token.empty()) options.token = random_hex();
    if (options.access_key.empty()) options.access_key = random_hex();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  // Only this exact port under the two loopback names passes, so any other Host header is refused
  // before routing.
  bool host_ok(std::string_view host) const {
    return host == "127.0.0.1:" + std::to_string(port) || host == "localhost:" + std::to_string(port);
  }
  bool origin_ok(std::string_view origin_header) const {
    // An empty Origin header is accepted. Any other value must be this server's origin under
    // either loopback name.
    return origin_header.empty() || origin_header == origin() || origin_header == "http://localhost:" + std::to_string(port);
  }
  // The port is part of the name because browsers do not separate cookies by port, and servers on
  // different ports would otherwise overwrite each other's cookie.
  std::string cookie_name() const { return "brindle-serve-" + std::to_string(port); }
  // True when the request carries this run's session cookie.
  bool admits(std::string_view cookie_header) const {
    // A missing cookie gives an empty value, which is refused before any comparison.
    const std::string value = cookie_value(cookie_header, cookie_name());
    return !value.empty() && same_secret(value, session);
  }

  void add_stream(const std::string& id, const std::shared_ptr<bridge::EventSink>& sink) {
    const std::lock_guard lock(streams_mutex);
    streams[id] = sink;
  }
  void remove_stream(const std::string& id) {
    const std::lock_guard lock(streams_mutex);
    streams.erase(id);
  }
  // An empty id, an unknown id, or a sink whose socket has gone all answer null; only the map
  // lookup takes the lock.
  std::shared_ptr<bridge::EventSink> stream(const std::string& id) {
    if (id.empty()) return nullptr;
    const std::lock_guard lock(streams_mutex);
    const auto it = streams.find(id);
    return it == streams.end() ? nullptr : it->second.lock();
  }

  void accept();
};

namespace {

// One WebSocket page connection: receives every event the core emits.
class EventSocket : public std::enable_shared_from_this<EventSocket> {
 public:
  EventSocket(tcp::socket socket, ServeServer::Impl& server) : ws_(std::move(socket)), server_(server), core_(server.core) {}

  // The upgrade request was already read by HttpSession, so the handshake answers it directly. The
  // shared_ptr bound into the handler keeps this socket alive until the accept completes.
  void start(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.async_accept(request, beast::bind_front_handler(&EventSocket::on_accept, shared_from_this()));
  }

  // Reached from Sink::deliver on the core's side. Posting to the socket's executor serializes
  // access to queue_. Only the push that makes the queue non-empty starts writing, because a
  // WebSocket allows only one write in flight.
  void send(std::string frame) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
      self->queue_.push_back(std::move(frame));
      if (self->queue_.size() == 1) self->write_next();
    });
  }

 private:
  // Holds its socket weakly, so events delivered after the socket is gone are dropped instead of
  // keeping it alive.
  class Sink : public bridge::EventSink {
   public:
    explicit Sink(std::weak_ptr<EventSocket> socket) : socket_(std::move(socket)) {}
    std::string label() const override { return "main"; }
    void deliver(const std::string& event, const json& payload) override {
      if (auto s = socket_.lock()) s->send(json{{"event", event}, {"payload", payload}}.dump());
    }

   private:
    std::weak_ptr<EventSocket> socket_;
  };

  // A failed handshake returns before any sink exists, so nothing is registered with the server or
  // attached to the core.
  void on_accept(beast::error_code ec) {
    if (ec) return;
    sink_ = std::make_shared<Sink>(weak_from_this());
    // 16 random bytes (32 hex characters), the id that /__ipc calls name in X-Brindle-Stream.
    stream_id_ = random_hex(16);
    server_.add_stream(stream_id_, sink_);
    // The first frame, sent once the core delivers to this socket, tells the page that events
    // from now on reach it (a page keeping a copy of core state fetches its snapshot then) and
    // names the stream its calls mention so that their listeners belong to this socket.
    core_.post([&core = core_, sink = sink_, id = stream_id_] {
      core.events().attach(sink);
      sink->deliver("bridge:ready", json{{"stream", id}});
    });
    // A read stays pending for the socket's whole life. It is how a close or error from the page
    // is noticed, and that then runs close().
    read();
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->buffer_.consume(self->buffer_.size());  // pages do not send anything on this socket
      self->read();
    });
  }

  // The front frame is popped only after its write completes, so the buffer stays valid during the
  // write. The next frame starts from the completion handler.
  void write_next() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write_next();
    });
  }

  // Both read and write failures call this; the sink_ check makes every call after the first do
  // nothing. Detaching runs on the core like the attach, and the posted task holds its own
  // shared_ptr to the sink.
  void close() {
    if (!sink_) return;
    server_.remove_stream(stream_id_);
    core_.post([&core = core_, sink = sink_] { core.events().detach(sink.get()); });
    sink_.reset();
  }

  websocket::stream<beast::tcp_stream> ws_;
  ServeServer::Impl& server_;
  bridge::CoreRuntime& core_;
  std::string stream_id_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::shared_ptr<Sink> sink_;
};

// One HTTP connection. It reads a request, answers it and reads the next, until the peer ends the
// stream, a read or write fails, or an answer closes the connection. An /__events request hands
// the socket to an EventSocket instead.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, ServeServer::Impl& server) : stream_(std::move(socket)), server_(server) {}

  void start() { read(); }

 private:
  void read() {
    // A Beast parser serves one message, so each request gets a fresh one: body capped by options,
    // header block capped at 16 KiB, and 60 seconds to arrive.
    parser_.emplace();
    parser_->body_limit(server_.options.max_body_bytes);
    parser_->header_limit(16 * 1024);
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, size_t) {
    // A clean end of stream half-closes the socket. An oversized body gets 413 and the connection
    // then closes. Any other error simply drops the session, whose last owner is this handler.
    if (ec == http::error::end_of_stream) return shutdown();
    if (ec == http::error::body_limit) return respond_text(http::status::payload_too_large, "Request body too large", false);
    if (ec) return;
    handle(parser_->release());
  }

  void handle(http::request<http::string_body> req) {
    // Remembered for every answer to this request; respond_text can only turn it off.
    keep_alive_ = req.keep_alive();
    const std::string_view target = req.target();
    // The path without query or fragment is used for routing and asset lookup, while query_param
    // reads the full target.
    const std::string path(target.substr(0, target.find_first_of("?#")));
    // The Host check comes first, so even /__open refuses other hosts.
    if (!server_.host_ok(req[http::field::host])) return respond_text(http::status::forbidden, "Forbidden host", true);
    // Handled before the cookie check because this route is where the cookie comes from.
    if (path == "/__open") return open_access(req, target);
    const bool admitted = server_.admits(req[http::field::cookie]);

    // The events socket requires, in order, an upgrade, an allowed Origin, the session cookie and
    // the bridge token in the query. Each failure answers with its own status.
    if (path == "/__events") {
      if (!websocket::is_upgrade(req)) return respond_text(http::status::bad_request, "Expected a WebSocket upgrade", true);
      if (!server_.origin_ok(req[http::field::origin])) return respond_text(http::status::forbidden, "Forbidden origin", true);
      if (!admitted) return respond_text(http::status::unauthorized, "Not admitted: open the access address first", true);
      if (!same_secret(query_param(target, "token"), server_.options.token))
        return respond_text(http::status::unauthorized, "Missing or wrong bridge token", true);
      // The socket leaves this session: its timer is cleared so the 60-second read deadline cannot
      // close it, and the session ends once this handler returns.
      stream_.expires_never();
      std::make_shared<EventSocket>(stream_.release_socket(), server_)->start(std::move(req));
      return;
    }
    // /__ipc gets the admission flag and checks it itself, so its refusals answer as JSON
    // envelopes.
    if (path == "/__ipc") return handle_ipc(std::move(req), admitted);
    // Every remaining route answers only GET or HEAD.
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return respond_text(http::status::method_not_allowed, "Method not allowed", true);
    // Downloads exist only when a folder was configured; otherwise /downloads/... falls through to
    // the assets. substr(11) drops the 11 characters of "/downloads/".
    if (!server_.options.downloads_dir.empty() && path.starts_with("/downloads/")) {
      if (!admitted) return respond_access_page(req);
      return serve_download(req, path.substr(11));
    }
    serve_asset(req, path, admitted);
  }

  // The one-time access address. Its first GET with the right key sets the session cookie and
  // sends the browser on to the start page, so the key does not stay in the address bar; a
  // browser that already holds the cookie is sent on too. Anything else (a wrong key, a key
  // already used, a HEAD that a link preview might send) gets the access page and changes nothing.
  void open_access(const http::request<http::string_body>& req, std::string_view target) {
    // A GET from a browser already holding the cookie is sent on without a new cookie and without
    // touching access_used.
    if (req.method() == http::verb::get && server_.admits(req[http::field::cookie])) return redirect_home({});
    if (req.method() != http::verb::get) return respond_access_page(req);
    const bool right_key = same_secret(query_param(target, "key"), server_.options.access_key);
    // A wrong key stops the check before the exchange, so it never uses up the address. With the
    // right key, only the first exchange sees false.
    if (!right_key || server_.access_used.exchange(true)) {
      spdlog::warn("[Serve] refused an access address: {}", right_key ? "it was already used" : "wrong key");
      return respond_access_page(req);
    }
    spdlog::info("[Serve] the access address was used: this browser is now admitted");
    // With no Max-Age or Expires this is a browser-session cookie, and HttpOnly keeps page scripts
    // from reading it. A cross-site Sec-Fetch-Site gets the continue page instead of a redirect.
    redirect_home(server_.cookie_name() + "=" + server_.session + "; Path=/; HttpOnly; SameSite=Strict",
                  req["Sec-Fetch-Site"] == "cross-site");
  }

  void redirect_home(const std::string& set_cookie, bool from_elsewhere = false) {
    // A 303 sends the browser to / with a GET; a navigation started elsewhere instead gets a 200
    // with kContinuePage. The 11 means HTTP/1.1.
    auto res = std::make_shared<http::response<http::string_body>>(from_elsewhere ? http::status::ok : http::status::see_other, 11);
    if (from_elsewhere) {
      res->set(http::field::content_type, "text/html; charset=utf-8");
      res->body() = std::string(kContinuePage);
    } else {
      res->set(http::field::location, "/");
    }
    // Empty when the browser was already admitted, so no cookie is set again.
    if (!set_cookie.empty()) res->set(http::field::set_cookie, set_cookie);
    res->set(http::field::cache_control, "no-store");
    // Keeps the address that carried the access key out of the Referer of the next request.
    res->set("Referrer-Policy", "no-referrer");
    res->keep_alive(keep_alive_);
    res->prepare_payload();
    write(res);
  }

  void respond_access_page(const http::request<http::string_body>& req) {
    // A 403 in the request's own HTTP version. It goes through write_body, so a HEAD gets only its
    // headers.
    auto res = std::make_shared<http::response<http::string_body>>(http::status::forbidden, req.version());
    res->set(http::field::content_type, "text/html; charset=utf-8");
    res->set(http::field::cache_control, "no-store");
    res->set("Referrer-Policy", "no-referrer");
    res->keep_alive(keep_alive_);
    res->body() = std::string(kAccessPage);
    write_body(req, res);
  }

  // A package of the downloads folder, named by one plain file name (no "/", no leading dot),
  // so no address can reach anything outside that folder.
  void serve_download(const http::request<http::string_body>& req, const std::string& name) {
    // Only letters, digits, '.', '_' and '-' pass, with no leading dot, so "app_1.0.deb" is served
    // while "a/b" or ".hidden" get 404.
    const bool plain = !name.empty() && name.front() != '.' &&
                       name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") == std::string::npos;
    const std::filesystem::path file = std::filesystem::path(server_.options.downloads_dir) / name;
    std::error_code ec;
    // An error while checking the file counts the same as a missing file.
    if (!plain || !std::filesystem::is_regular_file(file, ec)) return respond_text(http::status::not_found, "Not found", true);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream that failed without reaching end of file, such as one that could not be opened,
    // answers 500.
    if (!in && !in.eof()) return respond_text(http::status::internal_server_error, "Download unavailable", true);
    auto res = std::make_shared<http::response<http::string_body>>(http::status::ok, req.version());
    res->set(http::field::content_type, name.ends_with(".deb") ? "application/vnd.debian.binary-package" : "application/octet-stream");
    // The name has already passed the plain-character check, so it needs no escaping inside the
    // quotes.
    res->set(http::field::content_disposition, "attachment; filename=\"" + name + "\"");
    res->set("X-Content-Type-Options", "nosniff");
    res->keep_alive(keep_alive_);
    res->body() = std::move(bytes);
    write_body(req, res);
  }

  void handle_ipc(http::request<http::string_body> req, bool admitted) {
    // Only POST is accepted, then the Origin, cookie and X-Brindle-Token header are checked in
    // that order, each refusal answering as a bridge failure envelope.
    if (req.method() != http::verb::post) return respond_text(http::status::method_not_allowed, "Use POST", true);
    if (!server_.origin_ok(req[http::field::origin]))
      return respond_json(http::status::forbidden, bridge::Reply::failure("forbidden_origin", "Forbidden origin").envelope());
    if (!admitted)
      return respond_json(http::status::unauthorized,
                          bridge::Reply::failure("unauthorized", "Not admitted: open the access address first").envelope());
    if (!same_secret(req["X-Brindle-Token"], server_.options.token))
      return respond_json(http::status::unauthorized,
                          bridge::Reply::failure("unauthorized", "Missing or wrong bridge token").envelope());
    // Either a command with its arguments, or a Reply describing why the body is not a valid
    // request.
    auto parsed = bridge::Bridge::parse_request(req.body());
    if (auto* failure = std::get_if<bridge::Reply>(&parsed)) return respond_json(http::status::bad_request, failure->envelope());
    auto& [cmd, args] = std::get<0>(parsed);
    // A call naming the page's open events socket acts for that page: what it listens to lasts
    // as long as the socket.
    bridge::CallContext caller{cmd, "main", server_.origin(), server_.stream(std::string(req["X-Brindle-Stream"]))};
    // A missing X-Brindle-Stream header gives an empty id, so the call carries a null sink. The
    // reply is posted back to the session's strand before writing, so the response is written on
    // the connection's own executor whatever thread the bridge answers on.
    server_.core.bridge().call(std::move(caller), std::move(args), [self = shared_from_this()](bridge::Reply reply) {
      asio::post(self->stream_.get_executor(), [self, reply = std::move(reply)] {
        self->respond_json(reply.ok ? http::status::ok : status_for(reply.code), reply.envelope());
      });
    });
  }

  void serve_asset(const http::request<http::string_body>& req, const std::string& path, bool admitted) {
    // resolve_key picks the stored key for this path, given a test of which keys the verified
    // blocks answer. No key at all answers 500.
    const auto key = assets::resolve_key(path, [&](const std::string& k) { return server_.verified.answers(k); });
    if (!key) return respond_text(http::status::internal_server_error, "Asset unavailable", true);
    const bool html = key->ends_with(".html");
    // Only HTML pages require admission; scripts, styles and other assets are served to any
    // request with an allowed Host.
    if (html && !admitted) return respond_access_page(req);
    auto res = std::make_shared<http::response<http::string_body>>(http::status::ok, req.version());
    res->set("X-Content-Type-Options", "nosniff");
    res->set(http::field::cache_control, "no-cache");
    res->set(http::field::vary, "Accept-Encoding");
    res->keep_alive(keep_alive_);
    if (!html && accepts_brotli(req[http::field::accept_encoding])) {
      // The browser decompresses the stored block itself; pages need the token, so not them.
      const auto block = server_.assets.find(*key);
      res->set(http::field::content_type, server_.verified.mime(*key));
      res->set(http::field::content_encoding, "br");
      res->body().assign(reinterpret_cast<const char*>(block->data()), block->size());
    } else {
      // The plain-bytes path, taken by every HTML page and by clients without br. Pages get the
      // token meta added here.
      auto asset = assets::resolve_asset(server_.assets, *key);
      if (!asset) return respond_text(http::status::internal_server_error, "Asset unavailable", true);
      res->set(http::field::content_type, asset->mime);
      res->body() = html ? with_token_meta(asset->bytes, server_.options.token) : std::move(asset->bytes);
    }
    write_body(req, res);
  }

  // HEAD answers keep their Content-Length but carry no body.
  void write_body(const http::request<http::string_body>& req, std::shared_ptr<http::response<http::string_body>> res) {
    // prepare_payload runs first so Content-Length measures the full body. A HEAD then drops the
    // body and sets that length back.
    res->prepare_payload();
    if (req.method() == http::verb::head) {
      const auto length = res->body().size();
      res->body().clear();
      res->content_length(length);
    }
    write(std::move(res));
  }

  void respond_json(http::status status, const json& body) {
    // JSON answers are always HTTP/1.1 and never cached.
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::content_type, "application/json");
    res->set(http::field::cache_control, "no-store");
    res->keep_alive(keep_alive_);
    res->body() = body.dump();
    res->prepare_payload();
    write(res);
  }

  void respond_text(http::status status, const std::string& text, bool keep_alive) {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    // Both the caller's wish and the request's keep-alive must hold. Passing false, as for a body
    // that is too large, ends the connection after this write.
    res->keep_alive(keep_alive && keep_alive_);
    res->body() = text;
    res->prepare_payload();
    write(res);
  }

  void write(std::shared_ptr<http::response<http::string_body>> res) {
    // No other site may show these pages in a frame (a framed page could be made to click the
    // bridge on the user's behalf), and they run only the application's own scripts.
    res->set("X-Frame-Options", "DENY");
    // The policy is built in start(), including the ws sources for both loopback names.
    res->set("Content-Security-Policy", server_.policy);
    // keep is read before the write because the completion handler needs it. res is captured in
    // the handler so the response outlives the asynchronous write.
    const bool keep = res->keep_alive();
    // HEAD answers keep their Content-Length but carry no body.
    http::async_write(stream_, *res, [self = shared_from_this(), res, keep](beast::error_code ec, size_t) {
      // On error the session simply ends when its last handler goes. On success it either
      // half-closes or reads the next request.
      if (ec) return;
      if (!keep) return self->shutdown();
      self->read();
    });
  }

  void shutdown() {
    beast::error_code ec;
    // Only the sending side is shut; the error is ignored because nothing follows.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  ServeServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = true;
};

}  // namespace

// Each connection gets its own strand, so one session's handlers never run at the same time even
// with several I/O threads.
void ServeServer::Impl::accept() {
  // operation_aborted ends the loop. Every other result, failed or not, queues the next accept.
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) std::make_shared<HttpSession>(std::move(socket), *this)->start();
    accept();
  });
}

ServeServer::ServeServer(bridge::CoreRuntime& core, const assets::AssetTable& assets, ServeOptions options)
    : impl_(std::make_unique<Impl>(core, assets, std::move(options))) {}

ServeServer::~ServeServer() { stop(); }

uint16_t ServeServer::start() {
  // Listens on loopback only. A port of 0 lets the system choose one, which is read back below.
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl_->options.port);
  beast::error_code ec;
  impl_->acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the previous one succeeded, and any failure throws naming the requested
  // port.
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(endpoint, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(impl_->options.port) + ": " + ec.message());
  impl_->port = impl_->acceptor.local_endpoint().port();
  // The policy needs the real port, so it is built only now. It lets pages open their events
  // socket under either loopback name.
  impl_->policy = host::content_security_policy(impl_->options.policy_sources,
                                                {"ws://127.0.0.1:" + std::to_string(impl_->port), "ws://localhost:" + std::to_string(impl_->port)});
  impl_->core.bridge().trust_origin(origin());
  impl_->accept();
  // At least one thread even when options.threads is 0; every thread runs the same io_context.
  for (unsigned i = 0; i < std::max(1u, impl_->options.threads); ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
  return impl_->port;
}

void ServeServer::stop() {
  if (!impl_) return;
  // Stopping io makes each thread's run() return so the loop below can join it.
  impl_->io.stop();
  for (auto& t : impl_->threads)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  impl_->threads.clear();
}

void ServeServer::stop_on_termination_signals() {
  // SIGINT or SIGTERM stops io, which ends every I/O thread and lets wait() return. A wait that
  // ends with an error does nothing.
  impl_->signals.add(SIGINT);
  impl_->signals.add(SIGTERM);
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) impl_->io.stop();
  });
}

void ServeServer::wait() {
  // Blocks the caller until every I/O thread has returned, which happens after stop() or a
  // termination signal.
  for (auto& t : impl_->threads)
    if (t.joinable()) t.join();
  impl_->threads.clear();
}

const std::string& ServeServer::token() const { return impl_->options.token; }
std::string ServeServer::origin() const { return impl_->origin(); }
// The one-time address carrying the access key; it only names the right port after start().
std::string ServeServer::access_address() const { return impl_->origin() + "/__open?key=" + impl_->options.access_key; }
std::string ServeServer::cookie_name() const { return impl_->cookie_name(); }
const std::string& ServeServer::content_policy() const { return impl_->policy; }

}  // namespace brindle::serve
