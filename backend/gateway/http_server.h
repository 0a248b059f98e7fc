// HTTP/1.1 server on Boost.Beast. Network I/O runs on the io_context threads; every request's
// handler runs on the worker pool (handlers block on the database), so a slow request never holds
// the accept loop or other connections. WebSocket upgrades are handed to `on_upgrade`.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http.hpp>

#include <functional>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "http_types.h"

namespace brindle::gateway {

struct HttpCallbacks {
  // Runs on a worker thread; must not throw (the router turns every failure into a Response).
  std::function<Response(Request&)> handle;
  // Largest body accepted for this target (path with query); larger bodies get 413.
  std::function<std::size_t(const std::string& target)> body_limit;
  // Takes over a socket whose request asked for a WebSocket upgrade.
  std::function<void(boost::asio::ip::tcp::socket, boost::beast::http::request<boost::beast::http::string_body>)>
      on_upgrade;
  // Headers added to every answer (CORS).
  std::function<void(const Request&, Response&)> decorate;
  // Called with the request line and headers (no body yet) of a request that may carry a body;
  // an answer refuses it before a byte of the body is read. Runs on an I/O thread.
  std::function<std::optional<Response>(const Request&)> admit;
  // Open connections allowed at once; one more is closed as soon as it is accepted.
  std::size_t max_connections = 512;
};

class HttpServer {
 public:
  HttpServer(boost::asio::io_context& io, boost::asio::thread_pool& workers, HttpCallbacks callbacks);
  // Binds and starts accepting. Throws boost::system::system_error when the address is taken.
  void listen(const std::string& address, unsigned short port);
  unsigned short port() const;
  // Stops accepting; waits for the I/O threads to do it, so never call it from one of them.
  void close();

 private:
  void accept();
  boost::asio::io_context& io_;
  boost::asio::thread_pool& workers_;
  std::shared_ptr<HttpCallbacks> callbacks_;
  std::shared_ptr<std::atomic<std::size_t>> open_ = std::make_shared<std::atomic<std::size_t>>(0);
  boost::asio::ip::tcp::acceptor acceptor_;
};

// Splits an origin-form target into the decoded path and query pairs. False when malformed.
bool parse_target(const std::string& target, std::string& path, std::vector<std::pair<std::string, std::string>>& query);

}  // namespace brindle::gateway
