#include "accounts/callback_receiver.h"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "store/http_client.h"

namespace brindle::accounts {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Held by every running coroutine, so the acceptor and callback stay valid while an accept or read
// is still pending after the receiver itself is destroyed.
struct CallbackReceiver::State {
  asio::io_context& io;
  Forward forward;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  bool open = false;

  State(asio::io_context& io_context, Forward f) : io(io_context), forward(std::move(f)), acceptor(io_context) {}
};

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Brindle</title></head>"
    "<body style=\"font-family:monospace;display:flex;min-height:90vh;align-items:center;justify-content:center\">"
    "<div style=\"text-align:center\"><h1>Brindle</h1><p>Retournez dans l'application Brindle pour continuer."
    "</p><p>Vous pouvez fermer cet onglet.</p></div></body></html>";

// Each valid %XX becomes one byte and '+' becomes a space, as in form encoding; a '%' without two
// hex digits after it is copied literally. For example, "a%2Fb+c" becomes "a/b c".
std::string percent_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

http::response<http::string_body> answer(int status, std::string body, const char* type) {
  // 11 means HTTP/1.1, and "close" matches the shutdown that follows the single reply.
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.set(http::field::connection, "close");
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

asio::awaitable<void> serve_one(std::shared_ptr<CallbackReceiver::State> state, tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  // With empty_body no request body is kept; headers are capped at 8 KiB and the whole exchange
  // must finish within 10 seconds.
  http::request_parser<http::empty_body> parser;
  parser.header_limit(8 * 1024);
  stream.expires_after(std::chrono::seconds(10));
  beast::error_code ec;
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  // A read error or timeout drops the connection without any reply.
  if (ec) co_return;
  const auto& req = parser.get();
  const std::string target(req.target());
  const std::string path = CallbackReceiver::forward_path(target);
  http::response<http::string_body> res;
  // Only a GET whose path is kPath gets the page; any other method or path gets a 404.
  if (req.method() != http::verb::get || path.empty()) {
    res = answer(404, "Not found", "text/plain; charset=utf-8");
  } else {
    res = answer(200, kPage, "text/html; charset=utf-8");
    // After stop, a late request still receives the page, but no path is forwarded.
    if (state->open && state->forward) state->forward(path);
  }
  co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
}

asio::awaitable<void> accept_loop(std::shared_ptr<CallbackReceiver::State> state) {
  while (state->open) {
    beast::error_code ec;
    tcp::socket socket = co_await state->acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // Closing the acceptor in stop makes the pending accept fail and ends the loop here; other
      // accept errors are skipped and the loop accepts again.
      if (!state->open) co_return;
      continue;
    }
    // Each connection is served on its own coroutine, so a slow client does not hold up the next
    // accept.
    asio::co_spawn(state->io, serve_one(state, std::move(socket)), asio::detached);
  }
}

}  // namespace

CallbackReceiver::CallbackReceiver(asio::io_context& io, Forward forward)
    : state_(std::make_shared<State>(io, std::move(forward))) {}

// Closing the acceptor ends accept_loop; State itself lives on until the last coroutine releases
// it.
CallbackReceiver::~CallbackReceiver() { stop(); }

std::uint16_t CallbackReceiver::start(std::uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  beast::error_code ec;
  state_->acceptor.open(endpoint.protocol(), ec);
  // reuse_address lets a restarted process bind a port whose earlier connections are still in
  // TIME_WAIT.
  if (!ec) state_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) state_->acceptor.bind(endpoint, ec);
  if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Any failed step closes the acceptor before throwing, so the same receiver can try start again.
  if (ec) {
    state_->acceptor.close(ec);
    throw std::runtime_error("127.0.0.1:" + std::to_string(port) + " cannot be bound: " + ec.message());
  }
  // Read back from the socket because a requested port of 0 lets the system pick one.
  state_->port = state_->acceptor.local_endpoint().port();
  state_->open = true;
  // open is set before the spawn so that the loop's condition holds on its first check.
  asio::co_spawn(state_->io, accept_loop(state_), asio::detached);
  return state_->port;
}

void CallbackReceiver::stop() {
  // Repeated calls, including the one in the destructor, do nothing once the receiver is closed.
  if (!state_->open) return;
  state_->open = false;
  beast::error_code ec;
  state_->acceptor.close(ec);
}

std::string CallbackReceiver::address() const {
  if (!state_->open) return {};
  return "http://127.0.0.1:" + std::to_string(state_->port) + kPath;
}

std::string CallbackReceiver::forward_path(const std::string& target) {
  const auto q = target.find('?');
  // Only the part before '?' is compared, so any other path yields "" and a 404.
  if (target.substr(0, q) != kPath) return {};
  std::string out = kPath;
  if (q == std::string::npos) return out;
  const std::string query = target.substr(q + 1);
  char sep = '?';
  std::size_t start = 0;
  // `<=` lets an empty last part after a trailing '&' be examined, and substr at the end is valid.
  while (start <= query.size()) {
    const auto amp = query.find('&', start);
    const std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    const auto eq = part.find('=');
    const std::string key = percent_decode(part.substr(0, eq));
    // Only code, error and error_description pass through, in their original order; a part without
    // '=' is skipped. For example, "?state=x&code=abc" becomes kPath followed by "?code=abc".
    if (eq != std::string::npos && (key == "code" || key == "error" || key == "error_description")) {
      // Decoded, then encoded again: what reaches the page is always a well-formed query.
      out += sep + key + "=" + store::url_encode(percent_decode(part.substr(eq + 1)));
      sep = '&';
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

std::uint16_t callback_port_from_env() {
  const char* value = std::getenv("BRINDLE_AUTH_CALLBACK_PORT");
  if (!value || !*value) return CallbackReceiver::kDefaultPort;
  char* end = nullptr;
  const long port = std::strtol(value, &end, 10);
  // The whole value must be a decimal from 0 to 65535, so "8080x" or "70000" fall back to the
  // default, while "0" is accepted and lets start choose a free port.
  if (*end != '\0' || port < 0 || port > 65535) return CallbackReceiver::kDefaultPort;
  return static_cast<std::uint16_t>(port);
}

}  // namespace brindle::accounts
