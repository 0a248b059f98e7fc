// CallbackReceiver: where the confirmation link of a new account brings the desktop user back.
//
// The e-mail's link is opened by the system's browser, and the backend only sends users on to
// http(s) addresses. So the desktop listens on a fixed loopback address,
// http://127.0.0.1:<port>/auth/callback: the browser lands there, gets a short page telling the
// user to return to Brindle, and the window is sent to its own /auth/callback page with the
// same `code`, `error` and `error_description` (nothing else of the request is passed on). The
// code is exchanged there, by the application that holds the proof-key verifier.
//
// The port is fixed so that a link mailed before a restart still reaches the application; when it
// is taken, the desktop goes without (sign-up then uses the web deployment's address).
// Runs on the core's io_context; construct, start and stop on the core thread or before it runs.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brindle::accounts {

class CallbackReceiver {
 public:
  static constexpr std::uint16_t kDefaultPort = 54329;
  static constexpr const char* kPath = "/auth/callback";

  // Called with the in-application path to open ("/auth/callback?code=...").
  using Forward = std::function<void(const std::string& path)>;

  CallbackReceiver(boost::asio::io_context& io, Forward forward);
  ~CallbackReceiver();
  CallbackReceiver(const CallbackReceiver&) = delete;
  CallbackReceiver& operator=(const CallbackReceiver&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free port) and returns the bound port. Throws
  // std::runtime_error when the port cannot be bound; nothing listens then.
  std::uint16_t start(std::uint16_t port);
  void stop();

  // "http://127.0.0.1:<port>/auth/callback", or "" when not listening.
  std::string address() const;

  // The in-application path for a request target ("/auth/callback?code=1&x=2" ->
  // "/auth/callback?code=1"); "" for any other path. Exposed for tests.
  static std::string forward_path(const std::string& target);

  struct State;  // shared with the connections still being answered

 private:
  std::shared_ptr<State> state_;
};

// The port to listen on: $BRINDLE_AUTH_CALLBACK_PORT when it holds a port number, else the default.
std::uint16_t callback_port_from_env();

}  // namespace brindle::accounts
