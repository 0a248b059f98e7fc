/*
 * Serves HTTP/1.1 with Boost.Beast. HttpServer accepts connections and gives each socket its own
 * strand and a Session, which stays alive through the shared_from_this captures of its pending
 * handlers. A Session reads the header first so it can hand off WebSocket upgrades, refuse writes
 * through admit, and apply the route's body limit. The full request is handled on the worker pool,
 * the response is written back on the connection's executor, and a keep-alive connection then
 * loops to its next header. A shared atomic counter, raised and lowered over each Session's
 * lifetime, caps the number of open connections.
 */
#include "http_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/parse.hpp>
#include <spdlog/spdlog.h>

#include <future>

namespace brindle::gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The path and parameters come back percent-decoded, and a parameter without '=' gets an empty
// value. The function returns false for a target that is not in origin form.
bool parse_target(const std::string& target, std::string& path, std::vector<std::pair<std::string, std::string>>& query) {
  auto parsed = boost::urls::parse_origin_form(target);
  if (!parsed) return false;
  path = parsed->path();
  query.clear();
  for (auto p : parsed->params()) query.emplace_back(p.key, p.has_value ? p.value : std::string());
  return true;
}

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket s, asio::thread_pool& workers, std::shared_ptr<HttpCallbacks> cb,
          std::shared_ptr<std::atomic<std::size_t>> open)
      : stream_(std::move(s)), workers_(workers), cb_(std::move(cb)), open_(std::move(open)) {
    // The counter goes down in the destructor, which runs once the last pending handler releases
    // the session.
    ++*open_;
    beast::error_code ec;
    auto peer = stream_.socket().remote_endpoint(ec);
    loopback_ = !ec && peer.address().is_loopback();
  }
  ~Session() { --*open_; }

  void start() { read_header(); }

 private:
  void read_header() {
    // Each request gets a fresh parser because a Beast parser reads only one message. buffer_
    // persists, so pipelined bytes that were already read are kept.
    parser_.emplace();
    parser_->header_limit(64 * 1024);
    parser_->body_limit(boost::none);  // the route's limit is applied once the target is known
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_header(ec);
    });
  }

  void on_header(beast::error_code ec) {
    // Other parse errors in Beast's HTTP category answer 400. end_of_stream, partial_message and
    // all remaining errors just close the connection.
    if (ec == http::error::header_limit) return refuse(431, "Request headers too large");
    if (ec && ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      return refuse(400, "Malformed request");
    if (ec) return close();
    auto& req = parser_->get();
    if (beast::websocket::is_upgrade(req)) {
      // The upgrade request has no body; hand the socket over as it is.
      http::request<http::string_body> copy;
      copy.method(req.method());
      copy.target(req.target());
      copy.version(req.version());
      for (const auto& f : req) copy.set(f.name_string(), f.value());
      // The timer is cancelled before the socket leaves this stream, so it cannot close the socket
      // after the handoff.
      stream_.expires_never();
      cb_->on_upgrade(stream_.release_socket(), std::move(copy));
      return;
    }
    // Only methods that may carry a body are checked, and before the body is read.
    if (cb_->admit && req.method() != http::verb::get && req.method() != http::verb::head &&
        req.method() != http::verb::options) {
      Request head = request_of(req);
      if (auto refusal = cb_->admit(head)) {
        keep_alive_ = false;  // the unread body stays on the wire: this connection ends here
        return write(std::move(*refusal), head);
      }
    }
    std::size_t limit = cb_->body_limit(std::string(req.target()));
    parser_->body_limit(limit);
    // A declared Content-Length over the limit is refused before any read. A body without one is
    // stopped by the parser's body_limit error in on_body.
    if (auto len = parser_->content_length(); len && *len > limit) return too_large();
    if (req[http::field::expect] == "100-continue") {
      // This is written synchronously before the body read, because the client waits for it before
      // sending the body.
      http::response<http::empty_body> cont{http::status::continue_, req.version()};
      http::write(stream_, cont, ec);
    }
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_body(ec);
    });
  }

  void refuse(int status, const std::string& message) {
    keep_alive_ = false;
    write(Response::json(status, {{"code", std::to_string(status)}, {"message", message}, {"details", nullptr},
                                  {"hint", nullptr}}),
          Request{});
  }

  void too_large() {
    Response r = Response::json(413, {{"code", "PGRST413"}, {"message", "Request body too large"}, {"details", nullptr},
                                      {"hint", nullptr}, {"statusCode", "413"}, {"error", "Payload too large"}});
    keep_alive_ = false;
    write(std::move(r), Request{});
  }

  void on_body(beast::error_code ec) {
    if (ec == http::error::body_limit) return too_large();
    if (ec) return close();
    auto msg = parser_->release();
    // Keep-alive follows the request, so an HTTP/1.0 request or Connection: close ends the
    // connection after the answer.
    keep_alive_ = msg.keep_alive();
    auto req = std::make_shared<Request>(request_of(msg));
    req->body = std::move(msg.body());
    if (!parse_target(std::string(msg.target()), req->path, req->query)) {
      Response r = Response::json(400, {{"code", "PGRST100"}, {"message", "Malformed request address"},
                                        {"details", nullptr}, {"hint", nullptr}});
      return write(std::move(r), *req);
    }
    // The handler runs on the worker pool so that blocking work does not stall I/O. The write is
    // posted back to the stream's strand so that socket operations stay serialised.
    asio::post(workers_, [self = shared_from_this(), req] {
      Response r = self->cb_->handle(*req);
      asio::post(self->stream_.get_executor(),
                 [self, req, r = std::move(r)]() mutable { self->write(std::move(r), *req); });
    });
  }

  // Method, headers (names in lower case), peer and, when the target parses, path and query.
  Request request_of(const http::request<http::string_body>& msg) const {
    Request req;
    req.method = std::string(msg.method_string());
    for (auto& c : req.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& f : msg) {
      std::string name(f.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto [it, inserted] = req.headers.emplace(name, std::string(f.value()));
      // Repeated header names are joined, so two Accept lines a and b become "a, b".
      if (!inserted) it->second += ", " + std::string(f.value());
    }
    req.peer_is_loopback = loopback_;
    parse_target(std::string(msg.target()), req.path, req.query);
    return req;
  }

  void write(Response r, const Request& req) {
    if (cb_->decorate) cb_->decorate(req, r);
    // 11 stands for HTTP/1.1. 204 and 304 carry no body, so they get no Content-Type.
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), 11);
    res->set(http::field::server, "brindle-backend");
    if (r.status != 204 && r.status != 304) res->set(http::field::content_type, r.content_type);
    for (auto& [k, v] : r.headers) res->insert(k, v);
    res->keep_alive(keep_alive_);
    if (r.head_only) {
      // A HEAD answer announces the length of the body a GET would send, and then only the header
      // is written. The lambda captures the serializer and the response so they outlive the write.
      res->content_length(r.body.size());
    } else {
      res->body() = std::move(r.body);
      res->prepare_payload();
    }
    stream_.expires_after(std::chrono::seconds(60));
    if (r.head_only) {
      auto sr = std::make_shared<http::response_serializer<http::string_body>>(*res);
      http::async_write_header(stream_, *sr, [self = shared_from_this(), res, sr](beast::error_code ec, std::size_t) {
        self->after_write(ec);
      });
    } else {
      http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
        self->after_write(ec);
      });
    }
  }

  void after_write(beast::error_code ec) {
    if (ec || !keep_alive_) return close();
    read_header();
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  asio::thread_pool& workers_;
  std::shared_ptr<HttpCallbacks> cb_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = true;
  std::shared_ptr<std::atomic<std::size_t>> open_;
  bool loopback_ = false;
};

}  // namespace

// The acceptor gets its own strand, separate from the strand accept creates for each connection.
HttpServer::HttpServer(asio::io_context& io, asio::thread_pool& workers, HttpCallbacks callbacks)
    : io_(io),
      workers_(workers),
      callbacks_(std::make_shared<HttpCallbacks>(std::move(callbacks))),
      acceptor_(asio::make_strand(io)) {}

void HttpServer::listen(const std::string& address, unsigned short port) {
  tcp::endpoint ep(asio::ip::make_address(address), port);
  acceptor_.open(ep.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(ep);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  accept();
}

// When listen was given port 0, this returns the port the system chose.
unsigned short HttpServer::port() const { return acceptor_.local_endpoint().port(); }

void HttpServer::close() {
  // The acceptor is used on its strand by the accept loop: close it there and wait.
  std::promise<void> closed;
  asio::post(acceptor_.get_executor(), [this, &closed] {
    beast::error_code ec;
    acceptor_.close(ec);
    closed.set_value();
  });
  // Because close waits here, it must not be called from a thread that the io_context needs in
  // order to run the posted lambda, or it blocks forever.
  closed.get_future().wait();
}

void HttpServer::accept() {
  acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket s) {
    // Closing the acceptor cancels the pending accept with operation_aborted, which ends the loop.
    // After any other error the loop goes on to the next accept.
    if (ec == asio::error::operation_aborted) return;
    if (!ec && *open_ >= callbacks_->max_connections) {
      // Past the bound a connection is closed unanswered: answering would itself cost what the
      // bound protects.
      s.close(ec);
    } else if (!ec) {
      s.set_option(tcp::no_delay(true), ec);
      std::make_shared<Session>(std::move(s), workers_, callbacks_, open_)->start();
    }
    accept();
  });
}

}  // namespace brindle::gateway
