// AuthClient: the user's session with the backend's auth service. Sign-up (proof-key code flow,
// with the e-mail redirect address), password sign-in, resend of the confirmation, code exchange,
// the current user (validated by the service), the stored session, user update and sign-out.
//
// The session is kept in the core's settings under "sb-auth-token" (an owner-only file), so it
// survives a restart; start() reads it back. It is refreshed before it expires by a timer on the
// core's io_context (when exactly is `refresh_margin` before expiry, measured on `clock`, the
// seam tests use to make time pass). Changes are announced to subscribers as SIGNED_IN,
// SIGNED_OUT, TOKEN_REFRESHED and USER_UPDATED.
//
// Tokens never appear in a log line or an error text; public_session() is the form that may leave
// the core. Core thread only: construct, call and destroy on the io_context's thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "store/backend_result.h"
#include "store/http_client.h"
#include "store/settings.h"

namespace brindle::store {

struct AuthOptions {
  // Seconds since 1970 as the client believes them; tests move it forward.
  std::function<std::int64_t()> clock;  // empty: the system clock
  // How long before expiry the session is refreshed (at most half of the token's lifetime).
  std::chrono::seconds refresh_margin{90};
  // Wait before trying again after a refresh that could not reach the service.
  std::chrono::seconds retry_delay{10};
};

// Result of an auth operation: data ({"user": ..., "session": ...} or as stated), or an error.
using AuthResult = BackendResult;

class AuthClient {
 public:
  static constexpr const char* kSessionKey = "sb-auth-token";
  static constexpr const char* kVerifierKey = "sb-auth-token-code-verifier";

  using Listener = std::function<void(const std::string& event, const Json& session)>;

  AuthClient(boost::asio::io_context& io, ClientOptions options, HttpTransport& transport, Settings& settings,
             AuthOptions auth_options = {});
  ~AuthClient();
  AuthClient(const AuthClient&) = delete;
  AuthClient& operator=(const AuthClient&) = delete;

  // Reads the stored session and schedules its refresh (at once when it is already due).
  // An unreadable stored value is removed. Never throws.
  void start();

  // Creates the account and mails the confirmation link, whose code comes back to
  // `redirect_to` (may be empty: the service's own address). The proof-key verifier is kept
  // until the code exchange. Data: {"user": ..., "session": null} (or a session when the service
  // confirms at once, which signs in).
  boost::asio::awaitable<AuthResult> sign_up(std::string email, std::string password, std::string redirect_to);
  // Data {"user", "session"}; stores the session and emits SIGNED_IN.
  boost::asio::awaitable<AuthResult> sign_in_with_password(std::string email, std::string password);
  // Asks for the confirmation of `type` ("signup") to be sent again. Data null.
  boost::asio::awaitable<AuthResult> resend(std::string type, std::string email, std::string redirect_to);
  // Trades the code of the confirmation link for a session: data {"user", "session"}; stores the
  // session and emits SIGNED_IN. The stored verifier is spent either way.
  boost::asio::awaitable<AuthResult> exchange_code_for_session(std::string code);
  // The user as the service sees it now (an expired session is refreshed first). Data {"user"};
  // without a session: error "session_missing" and data {"user": null}.
  boost::asio::awaitable<AuthResult> get_user();
  // The stored session (refreshed first when it has expired): data {"session": ... or null}.
  boost::asio::awaitable<AuthResult> get_session();
  // Changes the user (password, data); stores the new user and emits USER_UPDATED. Data {"user"}.
  boost::asio::awaitable<AuthResult> update_user(Json attributes);
  // Ends the session at the service (failures ignored), removes the stored session and emits
  // SIGNED_OUT. Never fails.
  boost::asio::awaitable<AuthResult> sign_out();
  // Refreshes now (single flight: concurrent callers share one request, because a refresh token
  // can be used once). True when a fresh session is stored.
  boost::asio::awaitable<bool> refresh_session();

  // The access token of the current session ("" when signed out). For the backend client only.
  std::string access_token() const;
  // The current session, tokens included (nullopt when signed out). Core use only.
  const std::optional<Json>& session() const { return session_; }
  // The signed-in user's id ("" when signed out).
  std::string user_id() const;

  // Subscribes to state changes; returns the id that unsubscribe takes.
  int on_state_change(Listener listener);
  void unsubscribe(int id);

  // The session without its tokens, for pages: {"user", "expires_at", "expires_in", "token_type"}.
  static Json public_session(const std::optional<Json>& session);

 private:
  boost::asio::awaitable<HttpResponse> call(std::string method, std::string path, Json body, std::string bearer);
  void store_session(Json session, bool issued_now);
  void clear_session();
  void emit(const std::string& event);
  void schedule_refresh();
  bool expired() const;
  std::int64_t now() const;
  AuthResult session_result(AuthResult r, const char* event);

  boost::asio::io_context& io_;
  ClientOptions options_;
  HttpTransport& transport_;
  Settings& settings_;
  AuthOptions auth_options_;
  std::optional<Json> session_;
  boost::asio::steady_timer refresh_timer_;
  std::shared_ptr<boost::asio::steady_timer> refresh_in_flight_;  // waiters of the running refresh
  bool last_refresh_ok_ = false;
  std::uint64_t generation_ = 0;  // changes whenever the session is replaced or removed
  std::map<int, Listener> listeners_;
  int next_listener_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindle::store
