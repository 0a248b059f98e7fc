/*
 * Sends one HTTP/1.1 request over a fresh blocking loopback TCP connection and returns the single
 * response read back, with header names lower-cased.
 */
#include "support/http_get.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>

namespace brindle::testing {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

HttpAnswer http_request(uint16_t port, const std::string& method, const std::string& target,
                        const std::map<std::string, std::string>& headers, const std::string& body) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req(http::string_to_verb(method), target, 11);
  // Set before the caller's headers, so a Host entry in `headers` replaces this one.
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  req.prepare_payload();
  http::write(socket, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A HEAD answer may announce a Content-Length with no body following; skipping stops the read
  // from waiting for those bytes.
  parser.skip(method == "HEAD");
  // 64 << 20 is 64 MiB; a longer body makes the read throw.
  parser.body_limit(64 << 20);
  http::read(socket, buffer, parser);
  HttpAnswer answer;
  auto res = parser.release();
  answer.status = static_cast<int>(res.result_int());
  for (const auto& field : res) {
    std::string name(field.name_string());
    // Names are lower-cased for lookup; when a field repeats, the last value wins.
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    answer.headers[name] = std::string(field.value());
  }
  answer.body = res.body();
  // Shutdown errors land in `ec` and are ignored, since the server may already have closed.
  beast::error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  return answer;
}

}  // namespace brindle::testing
