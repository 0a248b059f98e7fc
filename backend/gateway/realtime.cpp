/*
 * Pushes database row changes to WebSocket clients that speak a Phoenix-style channel protocol.
 * Hub::accept authenticates the upgrade and registers a Session. Each Session reads frames,
 * handles them one at a time on its own strand over the worker pool, and keeps the channels and
 * postgres_changes bindings its client joined. A listener thread LISTENs on brindle_realtime and
 * posts each notice to the hub's strand. There deliver matches the notice against every live
 * session's bindings, re-reads inserted or updated rows under the subscriber's role to check they
 * are visible, and queues the result on that session's socket. A session's caller and channels sit
 * behind its mutex and are copied out for delivery, while its write queue is touched only on the
 * socket's executor.
 */
#include "realtime.h"

#include <poll.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <spdlog/spdlog.h>

#include "http_server.h"
#include "jwt.h"
#include "rest/sql.h"

namespace brindle::gateway::realtime {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using json = nlohmann::json;

// One postgres_changes subscription: the id echoed on join and sent with each matching change, the
// event, schema and table it listens to, and an optional parsed filter.
struct Binding {
  int id = 0;
  std::string event, schema, table;
  std::optional<std::string> filter;  // as the client sent it (echoed back verbatim)
  std::optional<rest::Condition> condition;
};

struct Channel {
  std::string topic;
  json join_ref;
  std::vector<Binding> bindings;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // `array_frames`: protocol 2.0.0, where a message is [join_ref, ref, topic, event, payload]
  // instead of an object with those keys.
  Session(Hub& hub, asio::ip::tcp::socket s, Caller anon, bool array_frames)
      : hub_(hub),
        ws_(std::move(s)),
        handling_(asio::make_strand(hub.workers())),
        caller_(std::move(anon)),
        array_frames_(array_frames) {}

  void start(http::request<http::string_body> req) {
    // Uses Beast's suggested server timeouts. A message over 1 << 20 bytes (1 MiB) fails the read,
    // and a failed read removes the session from the hub.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(1 << 20);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->read();
    });
  }

  // Thread-safe: queues a text frame.
  void send(json message) {
    // Version 2 clients get the same fields as a five-element array ordered join_ref, ref, topic,
    // event, payload, with missing refs sent as null.
    if (array_frames_)
      message = json::array({message.value("join_ref", json()), message.value("ref", json()), message["topic"],
                             message["event"], message["payload"]});
    std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      if (self->closing_) return;
      // A client that stops reading would make the queue grow without end: past the cap it
      // is disconnected (a client reconnects and fetches afresh).
      if (self->queue_.size() >= self->hub_.context().settings.realtime_max_queue) {
        self->closing_ = true;
        self->queue_.clear();
        beast::error_code ec;
        beast::get_lowest_layer(self->ws_).socket().close(ec);
        return;
      }
      self->queue_.push_back(std::move(text));
      // A queue of one means no write is in flight, so this starts the chain that write_next
      // continues until the queue empties.
      if (self->queue_.size() == 1) self->write_next();
    });
  }

  // Copies, under the lock, of what delivery needs.
  Caller caller() {
    std::lock_guard lock(mu_);
    return caller_;
  }
  std::vector<Channel> channels() {
    std::lock_guard lock(mu_);
    std::vector<Channel> out;
    for (auto& [k, c] : channels_) out.push_back(c);
    return out;
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->hub_.forget(self.get());
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      // Joins read the catalogue and may hit the database: handle messages on the workers, one
      // at a time and in order for this socket.
      asio::post(self->handling_, [self, text = std::move(text)] {
        // A throw would leave the worker pool's thread and end the process: whatever a client
        // sends is answered as an error on this socket instead.
        try {
          self->on_message(text);
        } catch (const std::exception& e) {
          spdlog::warn("realtime: message refused: {}", e.what());
          self->send({{"topic", "phoenix"}, {"event", "phx_error"}, {"payload", {{"reason", "bad message"}}},
                      {"ref", nullptr}});
        }
      });
      // Reads the next frame without waiting for this one to be handled; the strand still keeps
      // handling in arrival order.
      self->read();
    });
  }

  void write_next() {
    ws_.text(true);
    // The front entry stays queued until its write finishes, since the buffer refers to it; on a
    // write error the whole queue is dropped.
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->queue_.clear();
        return;
      }
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write_next();
    });
  }

  // Echoes the request's topic, ref and join_ref so the client can match the reply; absent refs
  // are sent as null.
  void reply(const json& msg, const std::string& status, json response = json::object()) {
    send({{"topic", msg.value("topic", "")},
          {"event", "phx_reply"},
          {"payload", {{"status", status}, {"response", std::move(response)}}},
          {"ref", msg.contains("ref") ? msg["ref"] : json(nullptr)},
          {"join_ref", msg.contains("join_ref") ? msg["join_ref"] : json(nullptr)}});
  }

  // Adopts a new access token; false (and nothing changes) when it is not valid.
  bool adopt_token(const std::string& token) {
    auto c = caller_from_token(hub_.context(), token);
    if (!c) return false;
    std::lock_guard lock(mu_);
    caller_ = *c;
    return true;
  }

  void on_message(const std::string& text) {
    // Parsing without exceptions yields a discarded value on bad JSON, which fails the object
    // check below and gets a malformed-message error.
    json msg = json::parse(text, nullptr, false);
    // A five-element array (protocol 2.0.0) is turned into the object form, so the rest of the
    // handler sees one shape.
    if (msg.is_array() && msg.size() == 5)
      msg = {{"join_ref", msg[0]}, {"ref", msg[1]}, {"topic", msg[2]}, {"event", msg[3]}, {"payload", msg[4]}};
    if (!msg.is_object() || !msg.contains("topic") || !msg["topic"].is_string() || !msg.contains("event") ||
        !msg["event"].is_string()) {
      send({{"topic", "phoenix"}, {"event", "phx_error"}, {"payload", {{"reason", "malformed message"}}}, {"ref", nullptr}});
      return;
    }
    std::string topic = msg["topic"], event = msg["event"];
    json payload = msg.contains("payload") && msg["payload"].is_object() ? msg["payload"] : json::object();
    if (event == "heartbeat") return reply(msg, "ok");
    if (event == "access_token") {
      if (payload.contains("access_token") && payload["access_token"].is_string())
        adopt_token(payload["access_token"].get<std::string>());
      return;
    }
    if (event == "phx_leave") {
      {
        std::lock_guard lock(mu_);
        // The channel is dropped before the reply, so later deliveries no longer see this topic;
        // phx_close follows the ok reply.
        channels_.erase(topic);
      }
      reply(msg, "ok");
      send({{"topic", topic}, {"event", "phx_close"}, {"payload", json::object()}, {"ref", msg.value("ref", json())}});
      return;
    }
    if (event == "phx_join") return join(msg, topic, payload);
    if (event == "broadcast" || event == "presence") return reply(msg, "ok");
    reply(msg, "error", {{"reason", "unknown event"}});
  }

  void join(const json& msg, const std::string& topic, const json& payload) {
    // A token in the join payload is adopted before anything else. An invalid one rejects the join
    // and leaves existing channels untouched.
    if (payload.contains("access_token") && payload["access_token"].is_string() &&
        !adopt_token(payload["access_token"].get<std::string>()))
      return reply(msg, "error", {{"reason", "Invalid token"}});
    json config = payload.contains("config") && payload["config"].is_object() ? payload["config"] : json::object();
    json requested = config.contains("postgres_changes") && config["postgres_changes"].is_array()
                         ? config["postgres_changes"]
                         : json::array();
    Channel ch;
    ch.topic = topic;
    ch.join_ref = msg.contains("join_ref") ? msg["join_ref"] : msg.value("ref", json());
    json answer = json::array();
    const auto& limits = hub_.context().settings;
    // The binding count is checked before any binding is built. The channel cap counts only new
    // topics, so a rejoin of an existing topic is not held to it.
    if (requested.size() > limits.realtime_max_bindings)
      return reply(msg, "error", {{"reason", "too many bindings (at most " + std::to_string(limits.realtime_max_bindings) + ")"}});
    {
      std::lock_guard lock(mu_);
      if (!channels_.count(topic) && channels_.size() >= limits.realtime_max_channels)
        return reply(msg, "error", {{"reason", "too many channels (at most " + std::to_string(limits.realtime_max_channels) + ")"}});
    }
    try {
      for (const auto& r : requested) {
        if (!r.is_object()) throw std::runtime_error("binding must be an object");
        Binding b;
        b.id = hub_.next_binding_id();
        b.event = r.value("event", "*");
        b.schema = r.value("schema", "public");
        b.table = r.value("table", "");
        if (b.event != "*" && b.event != "INSERT" && b.event != "UPDATE" && b.event != "DELETE")
          throw std::runtime_error("unknown event " + b.event);
        if (b.schema != "public") throw std::runtime_error("only schema public is published");
        auto snap = hub_.context().catalog.lookup(b.table, {});
        auto rel = snap->relations.find(b.table);
        if (rel == snap->relations.end()) throw std::runtime_error("unknown table " + b.table);
        if (r.contains("filter") && r["filter"].is_string()) {
          b.filter = r["filter"].get<std::string>();
          // Its value is bound as text, which would end at a NUL and match something else.
          if (b.filter->find('\0') != std::string::npos) throw std::runtime_error("filter may not contain NUL");
          // The filter is split at its first '=': "id=eq.5" gives column text "id" and "eq.5" for
          // parse_condition, and the parsed column must exist in the table.
          auto eq = b.filter->find('=');
          if (eq == std::string::npos) throw std::runtime_error("filter must read column=op.value");
          b.condition = rest::parse_condition(b.filter->substr(0, eq), b.filter->substr(eq + 1));
          if (!rel->second.column(b.condition->column)) throw std::runtime_error("unknown column in filter");
        }
        json echo = {{"id", b.id}, {"event", b.event}, {"schema", b.schema}, {"table", b.table}};
        if (b.filter) echo["filter"] = *b.filter;
        answer.push_back(echo);
        ch.bindings.push_back(std::move(b));
      }
    } catch (const ApiError& e) {
      // Any bad binding rejects the whole join before channels_ changes, so a failed rejoin keeps
      // the old channel.
      return reply(msg, "error", {{"reason", e.body.value("message", "invalid filter")}});
    } catch (const std::exception& e) {
      return reply(msg, "error", {{"reason", e.what()}});
    }
    {
      std::lock_guard lock(mu_);
      // Stored only after every binding has been validated; a rejoin replaces the earlier channel
      // of that topic.
      channels_[topic] = ch;
    }
    reply(msg, "ok", {{"postgres_changes", answer}});
    if (!answer.empty()) {
      std::string name = topic.rfind("realtime:", 0) == 0 ? topic.substr(9) : topic;
      send({{"topic", topic},
            {"event", "system"},
            {"payload", {{"status", "ok"}, {"message", "Subscribed to PostgreSQL"}, {"extension", "postgres_changes"},
                         {"channel", name}}},
            {"ref", nullptr}});
    }
  }

  Hub& hub_;
  websocket::stream<beast::tcp_stream> ws_;
  asio::strand<asio::thread_pool::executor_type> handling_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  std::mutex mu_;
  Caller caller_;
  std::map<std::string, Channel> channels_;
  bool array_frames_ = false;
  bool closing_ = false;  // on the socket's executor: the queue overflowed
};

Hub::Hub(Context& ctx, asio::thread_pool& workers) : ctx_(ctx), workers_(workers), strand_(asio::make_strand(workers)) {}

Hub::~Hub() { stop(); }

void Hub::start() {
  // Waits up to 10 s for the listener's first LISTEN. On timeout it carries on while the thread
  // keeps retrying.
  listener_ = std::thread([this] { listen_loop(); });
  std::unique_lock lock(mu_);
  if (!listening_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return listening_; }))
    spdlog::warn("realtime: not listening yet; changes are heard once the database answers");
}

void Hub::stop() {
  // The listener sees the flag within one poll of at most 200 ms or one 100 ms sleep step, so join
  // returns soon after.
  stopping_ = true;
  if (listener_.joinable()) listener_.join();
}

void Hub::forget(Session* s) {
  std::lock_guard lock(mu_);
  std::erase_if(sessions_, [s](const std::weak_ptr<Session>& w) {
    auto p = w.lock();
    return !p || p.get() == s;
  });
}

void Hub::accept(asio::ip::tcp::socket socket, http::request<http::string_body> req) {
  Request r;
  std::string path;
  parse_target(std::string(req.target()), path, r.query);
  r.path = path;
  for (const auto& f : req) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = std::string(f.value());
  }
  // An apikey query parameter stands in for the header when the header is absent, before the
  // caller is resolved.
  if (auto key = r.param("apikey"); key && r.header("apikey").empty()) r.headers["apikey"] = *key;
  std::optional<Caller> caller;
  auto refuse = [&](int status, const json& body) {
    // Refusals are written synchronously as an HTTP/1.1 JSON response (version 11), and the socket
    // is then closed without any WebSocket handshake.
    http::response<http::string_body> res{static_cast<http::status>(status), 11};
    res.set(http::field::content_type, "application/json");
    res.body() = body.dump();
    res.prepare_payload();
    beast::error_code ec;
    http::write(socket, res, ec);
    socket.close(ec);
  };
  try {
    if (path != "/realtime/v1/websocket") throw ApiError(404, {{"message", "Not found"}});
    caller = resolve_caller(ctx_, r, ErrorFlavor::rest);
  } catch (const ApiError& e) {
    return refuse(e.status, e.body);
  } catch (const std::exception& e) {
    // This runs on an I/O thread, where a throw would end the process.
    spdlog::warn("realtime: upgrade refused: {}", e.what());
    return refuse(500, {{"code", "500"}, {"message", "Internal error"}});
  }
  {
    std::lock_guard lock(mu_);
    std::erase_if(sessions_, [](const std::weak_ptr<Session>& w) { return w.expired(); });
    if (sessions_.size() >= ctx_.settings.realtime_max_connections)
      return refuse(503, {{"code", "503"}, {"message", "Too many realtime connections"}});
  }
  // A vsn beginning with "2." selects array frames; with no vsn, the default "1.0.0" keeps object
  // frames.
  bool array_frames = r.param("vsn").value_or("1.0.0").rfind("2.", 0) == 0;
  auto s = std::make_shared<Session>(*this, std::move(socket), *caller, array_frames);
  {
    std::lock_guard lock(mu_);
    sessions_.push_back(s);
  }
  s->start(std::move(req));
}

void Hub::listen_loop() {
  std::unique_ptr<pg::Connection> conn;
  while (!stopping_) {
    if (!conn) {
      try {
        // A dedicated connection outside the pool, opened with no encryption key and the server's
        // own statement timeout.
        conn = std::make_unique<pg::Connection>(ctx_.settings.pg_conninfo, std::string());
        conn->exec_script("LISTEN brindle_realtime");
        {
          std::lock_guard lock(mu_);
          listening_ = true;
        }
        listening_cv_.notify_all();
      } catch (const pg::Failure& f) {
        spdlog::warn("realtime: cannot listen ({}), retrying", f.message);
        conn.reset();
        for (int i = 0; i < 10 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
    }
    pollfd pfd{PQsocket(conn->raw()), POLLIN, 0};
    int ready = poll(&pfd, 1, 200);
    if (ready < 0) continue;
    // A failed read means the connection is gone. Resetting it makes the next pass reconnect and
    // LISTEN again, and notices sent in between are not received.
    if (!PQconsumeInput(conn->raw())) {
      conn.reset();
      continue;
    }
    while (PGnotify* n = PQnotifies(conn->raw())) {
      std::string text = n->extra;
      PQfreemem(n);
      // The payload is copied before PQfreemem. Posting to the hub strand runs deliveries one at a
      // time, in the order the notices arrived.
      asio::post(strand_, [this, text = std::move(text)] {
        try {
          deliver(text);
        } catch (const std::exception& e) {  // a throw here would end the process
          spdlog::warn("realtime: a change was not delivered: {}", e.what());
        }
      });
    }
  }
}

namespace {

// Non-string values are compared by their JSON text: 5 becomes "5", true becomes "true", null
// becomes "null".
std::string as_text(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// A deleted row cannot be read again, so its subscription filter is checked against the copy in
// the notice; anything but a plain match keeps the deletion back.
bool deleted_row_matches(const rest::Condition& c, const json& old_row) {
  if (!old_row.is_object() || !old_row.contains(c.column)) return false;
  std::string v = as_text(old_row[c.column]);
  bool hit = false;
  // Only eq, neq and in can be judged from the copy. Any other operator returns false, so the
  // deletion is not sent.
  if (c.op == "eq") hit = v == c.value;
  else if (c.op == "neq") hit = v != c.value;
  else if (c.op == "in") hit = std::find(c.items.begin(), c.items.end(), v) != c.items.end();
  else return false;
  return c.negate ? !hit : hit;
}

}  // namespace

void Hub::deliver(const std::string& notice_text) {
  json notice = json::parse(notice_text, nullptr, false);
  if (!notice.is_object()) return;
  // The notice is a JSON object with table, type, schema and key, plus owner and old_row for
  // deletions; a payload that is not an object is dropped.
  std::string table = notice.value("table", ""), type = notice.value("type", "");
  json key = notice.value("key", json::object());
  std::vector<std::shared_ptr<Session>> live;
  {
    // Sessions are snapshotted as shared_ptrs under the lock, so the database work below runs
    // without holding it, and a closing session stays alive until delivery ends.
    std::lock_guard lock(mu_);
    for (auto& w : sessions_)
      if (auto s = w.lock()) live.push_back(s);
  }
  if (live.empty()) return;
  auto snap = ctx_.catalog.lookup(table, {});
  auto rel = snap->relations.find(table);
  if (rel == snap->relations.end()) return;
  long long now = jwt::now_seconds();

  for (auto& s : live) {
    Caller caller = s->caller();
    if (caller.claims.contains("exp") && caller.claims["exp"].is_number() && caller.claims["exp"].get<double>() <= now)
      continue;  // an expired token receives nothing until the client sends a fresh one
    try {
      if (!caller.session_id.empty() && !session_live(ctx_, caller.session_id)) continue;  // signed out since
    } catch (const std::exception& e) {
      spdlog::warn("realtime: session check failed: {}", e.what());
      continue;
    }
    for (const auto& ch : s->channels()) {
      json ids = json::array();
      json row;
      for (const auto& b : ch.bindings) {
        if (b.schema != notice.value("schema", "") || b.table != table) continue;
        if (b.event != "*" && b.event != type) continue;
        // A deleted row cannot be re-read, so delivery needs service_role or a notice owner equal
        // to the caller's user id, followed by the filter check on old_row.
        if (type == "DELETE") {
          bool owner = caller.role == "service_role" ||
                       (!caller.user_id.empty() && notice.value("owner", "") == caller.user_id);
          if (!owner) continue;
          if (b.condition && !deleted_row_matches(*b.condition, notice.value("old_row", json()))) continue;
          ids.push_back(b.id);
          continue;
        }
        rest::Query q;
        // Otherwise the row is fetched again by its key columns, with null keys compared by is
        // null, plus the binding's filter. The query runs under the caller's role and claims, so
        // the database's access rules decide what the subscriber may see.
        for (const auto& [col, val] : key.items()) {
          rest::FilterNode n;
          n.condition.column = col;
          n.condition.op = val.is_null() ? "is" : "eq";
          n.condition.value = val.is_null() ? "null" : as_text(val);
          q.filters.push_back(n);
        }
        if (b.condition) {
          rest::FilterNode n;
          n.condition = *b.condition;
          q.filters.push_back(n);
        }
        // Each binding takes its own pool connection and transaction. An ApiError skips the
        // binding silently; other errors are logged and skip it.
        try {
          auto st = rest::build_select(rel->second, q, true);
          auto lease = ctx_.pool.acquire();
          pg::Transaction tx(*lease, caller.role, caller.claims.dump());
          auto r = std::move(tx.exec_and_commit({{st.sql, st.params}})[0]);
          // The second column must read "1" for the row to be sent, or this binding is skipped;
          // the first column holds the row as JSON.
          if (r.get(0, 1) != "1") continue;
          row = json::parse(r.get(0, 0));
          ids.push_back(b.id);
        } catch (const ApiError&) {
        } catch (const std::exception& e) {
          spdlog::warn("realtime: visibility check failed: {}", e.what());
        }
      }
      // One message per channel carries every matching binding id; its record is the one read for
      // the last visible binding.
      if (ids.empty()) continue;
      json data = {{"schema", notice.value("schema", "public")},
                   {"table", table},
                   {"commit_timestamp", notice.value("commit_timestamp", "")},
                   {"type", type},
                   {"eventType", type},
                   {"columns", json::array()},
                   {"errors", nullptr}};
      if (type == "DELETE") {
        // A deletion carries only the key as its old record, not the old_row copy used for
        // filtering.
        data["old_record"] = key;
        data["old"] = key;
        data["new"] = json::object();
      } else {
        data["record"] = row;
        data["new"] = row;
        data["old"] = type == "UPDATE" ? key : json::object();
        if (type == "UPDATE") data["old_record"] = key;
      }
      s->send({{"topic", ch.topic},
               {"event", "postgres_changes"},
               {"payload", {{"ids", ids}, {"data", data}}},
               {"ref", nullptr}});
    }
  }
}

}  // namespace brindle::gateway::realtime
