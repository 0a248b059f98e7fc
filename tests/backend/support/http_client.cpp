/*
 * Blocking HTTP/1.1 and WebSocket clients for tests, both built on Boost.Beast.
 * HttpClient::request keeps one TCP connection in its Impl. It reconnects lazily when there is no
 * stream, and retries once on a fresh connection when anything throws. WsClient connects and
 * upgrades in its constructor. Its receive starts at most one asynchronous read and polls the
 * io_context in 20 ms slices until a message, an error or the deadline. An unfinished read stays
 * armed for the next call.
 */
#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <stdexcept>

namespace brindle::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string HttpResponse::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

// Parsing with exceptions disabled yields a discarded value instead of throwing, so callers test
// is_discarded() on non-JSON bodies.
nlohmann::json HttpResponse::json() const { return nlohmann::json::parse(body, nullptr, false); }

// Unreserved bytes pass through and every other byte becomes %XX with upper-case hex. For example
// a space (0x20) gives hex[2] and hex[0], so "%20". A multi-byte UTF-8 character is encoded byte
// by byte.
std::string url_encode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct HttpClient::Impl {
  std::string host;
  unsigned short port;
  asio::io_context io;
  std::optional<beast::tcp_stream> stream;
  beast::flat_buffer buffer;

  // Replaces any previous stream. Clearing the buffer keeps bytes left over from an old connection
  // from being parsed as the start of the next response.
  void connect() {
    stream.emplace(io);
    tcp::resolver resolver(io);
    stream->connect(resolver.resolve(host, std::to_string(port)));
    // Disables Nagle's algorithm so each small request goes out at once rather than waiting to
    // coalesce.
    stream->socket().set_option(tcp::no_delay(true));
    buffer.clear();
  }
};

HttpClient::HttpClient(std::string host, unsigned short port) : impl_(std::make_unique<Impl>()) {
  impl_->host = std::move(host);
  impl_->port = port;
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::request(const std::string& method, const std::string& target, const std::string& body,
                                 const Headers& headers) {
  // Two attempts: a kept-alive connection the server has since closed fails the first try, and the
  // second runs on a new connection.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (!impl_->stream) impl_->connect();
      // The 11 is HTTP/1.1. A verb Beast does not know parses as unknown and is then sent as its
      // raw text.
      http::request<http::string_body> req{http::string_to_verb(method), target, 11};
      if (req.method() == http::verb::unknown) req.method_string(method);
      req.set(http::field::host, impl_->host);
      for (const auto& [k, v] : headers) req.set(k, v);
      req.body() = body;
      // Sets Content-Length from the body.
      req.prepare_payload();
      http::write(*impl_->stream, req);
      http::response_parser<http::string_body> parser;
      parser.body_limit(64 << 20);
      // A HEAD response announces a length but carries no body; without skip the read would wait
      // for bytes that never come.
      parser.skip(method == "HEAD");
      http::read(*impl_->stream, impl_->buffer, parser);
      auto res = parser.release();
      HttpResponse out;
      out.status = res.result_int();
      for (const auto& f : res) {
        std::string name(f.name_string());
        // Names are lower-cased to match HttpResponse::header lookups. A repeated header keeps
        // only its last value.
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.headers[name] = std::string(f.value());
      }
      out.body = std::move(res.body());
      // A response that is not keep-alive drops the stream, so the next call connects again.
      if (!res.keep_alive()) impl_->stream.reset();
      return out;
    } catch (const std::exception& e) {
      impl_->stream.reset();
      if (attempt == 1) throw std::runtime_error(std::string("HTTP request failed: ") + e.what());
    }
  }
  throw std::runtime_error("unreachable");
}

struct WsClient::Impl {
  asio::io_context io;
  beast::websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  bool reading = false;
  std::optional<std::string> pending;
  beast::error_code read_error;
};

WsClient::WsClient(const std::string& host, unsigned short port, const std::string& target)
    : impl_(std::make_unique<Impl>()) {
  tcp::resolver resolver(impl_->io);
  asio::connect(impl_->ws.next_layer(), resolver.resolve(host, std::to_string(port)));
  beast::websocket::response_type res;
  beast::error_code ec;
  impl_->ws.handshake(res, host, target, ec);
  // The handshake uses an error code rather than throwing so the refusal's HTTP status can go into
  // the message.
  if (ec) throw std::runtime_error("websocket refused: " + std::to_string(res.result_int()) + " " + ec.message());
}

WsClient::~WsClient() {
  beast::error_code ec;
  // Closes the raw socket without a WebSocket close handshake, ignoring errors.
  impl_->ws.next_layer().close(ec);
}

void WsClient::send(const nlohmann::json& message) {
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(message.dump()));
}

std::optional<nlohmann::json> WsClient::receive(std::chrono::milliseconds wait) {
  auto& I = *impl_;
  // The reading flag keeps a second async_read from starting while one from an earlier, timed-out
  // call is still pending.
  if (!I.reading) {
    I.reading = true;
    I.ws.async_read(I.buffer, [&I](beast::error_code ec, std::size_t) {
      I.reading = false;
      if (ec) {
        I.read_error = ec;
        return;
      }
      I.pending = beast::buffers_to_string(I.buffer.data());
      I.buffer.consume(I.buffer.size());
    });
  }
  // run_for leaves the context stopped once it runs out of work, so it must be restarted before
  // each run.
  I.io.restart();
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (!I.pending && !I.read_error && std::chrono::steady_clock::now() < deadline) {
    I.io.run_for(std::chrono::milliseconds(20));
    I.io.restart();
  }
  if (I.read_error) throw std::runtime_error("websocket closed: " + I.read_error.message());
  if (!I.pending) return std::nullopt;
  auto text = std::move(*I.pending);
  I.pending.reset();
  // Throws on a text frame that is not JSON.
  return nlohmann::json::parse(text);
}

}  // namespace brindle::testing
