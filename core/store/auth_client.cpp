/*
 * Keeps the user's session with the auth service under /auth/v1. Every request goes through call.
 * Answers that carry a session pass through session_result, which bumps generation_, stores the
 * session in settings, arms the refresh timer and emits the event. schedule_refresh's timer spawns
 * refresh_session, which runs as a single flight through refresh_in_flight_ and drops answers
 * whose generation no longer matches. The shared alive_ flag lets coroutines and timer callbacks
 * that resume after destruction return without touching members. start() must run first to bring
 * back a stored session.
 */
#include "store/auth_client.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstring>

namespace brindle::store {

namespace asio = boost::asio;

namespace {

// sodium_base64_encoded_len counts the terminating NUL, so the string is cut back to its real
// length afterwards. For example, 32 bytes give 43 characters without padding.
std::string base64url(const unsigned char* bytes, std::size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The proof key of the code flow: a random verifier and its S256 challenge.
std::pair<std::string, std::string> new_pkce_pair() {
  // sodium_init returns 1 when it has already run, so only a negative value counts as failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  unsigned char random[32];
  // The 32 random bytes give a 43-character verifier. The challenge is the base64url form of the
  // SHA-256 of the verifier's text.
  randombytes_buf(random, sizeof random);
  std::string verifier = base64url(random, sizeof random);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return {verifier, base64url(digest, sizeof digest)};
}

// Every local failure is reported with status 400 and the given code.
AuthResult failure(std::string code, std::string message, Json data = nullptr) {
  AuthResult r;
  r.error = BackendError{400, std::move(code), std::move(message)};
  r.data = std::move(data);
  return r;
}

}  // namespace

AuthClient::AuthClient(asio::io_context& io, ClientOptions options, HttpTransport& transport, Settings& settings,
                       AuthOptions auth_options)
    : io_(io),
      options_(std::move(options)),
      transport_(transport),
      settings_(settings),
      auth_options_(std::move(auth_options)),
      refresh_timer_(io) {}

// Clearing the shared flag makes pending timer callbacks and resumed coroutines return at once.
// Cancelling the in-flight timer wakes the callers sharing a refresh.
AuthClient::~AuthClient() {
  *alive_ = false;
  refresh_timer_.cancel();
  if (refresh_in_flight_) refresh_in_flight_->cancel();
}

std::int64_t AuthClient::now() const {
  if (auth_options_.clock) return auth_options_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A settings read that throws is logged and treated as no stored session.
void AuthClient::start() {
  std::optional<std::string> stored;
  try {
    stored = settings_.get(kSessionKey);
  } catch (const std::exception& e) {
    spdlog::warn("[Auth] cannot read the stored session: {}", e.what());
  }
  if (!stored) return;
  // Both tokens must be strings. Anything else is removed, so the next start does not meet it
  // again.
  Json s = Json::parse(*stored, nullptr, false);
  if (!s.is_object() || !s.contains("access_token") || !s["access_token"].is_string() || !s.contains("refresh_token") ||
      !s["refresh_token"].is_string()) {
    spdlog::warn("[Auth] the stored session is unreadable; it was removed");
    clear_session();
    return;
  }
  session_ = std::move(s);
  schedule_refresh();
}

std::string AuthClient::access_token() const {
  return session_ ? session_->value("access_token", std::string()) : std::string();
}

std::string AuthClient::user_id() const {
  if (!session_ || !session_->contains("user") || !(*session_)["user"].is_object()) return {};
  return (*session_)["user"].value("id", std::string());
}

// Ids start at 1 and only grow, so an id is never reused.
int AuthClient::on_state_change(Listener listener) {
  listeners_[next_listener_] = std::move(listener);
  return next_listener_++;
}

void AuthClient::unsubscribe(int id) { listeners_.erase(id); }

Json AuthClient::public_session(const std::optional<Json>& session) {
  if (!session) return nullptr;
  Json out = Json::object();
  for (const char* k : {"user", "expires_at", "expires_in", "token_type"})
    if (session->contains(k)) out[k] = (*session)[k];
  return out;
}

void AuthClient::emit(const std::string& event) {
  auto copy = listeners_;  // a listener may unsubscribe while we call it
  for (auto& [id, l] : copy) {
    try {
      // A listener that throws is logged, and the others are still called.
      l(event, session_ ? *session_ : Json(nullptr));
    } catch (const std::exception& e) {
      spdlog::warn("[Auth] state listener failed: {}", e.what());
    }
  }
}

// For example, a session issued at now=1000 with expires_in 3600 gets expires_at 4600. A stored
// session (issued_now false) keeps its expires_at, and one with neither field gets now + 3600.
void AuthClient::store_session(Json session, bool issued_now) {
  // The expiry is kept on this device's clock (now + lifetime), not the service's: a device whose
  // clock is off would otherwise see every fresh token as already expired and refresh in a loop.
  if (issued_now && session.contains("expires_in") && session["expires_in"].is_number())
    session["expires_at"] = now() + session["expires_in"].get<std::int64_t>();
  else if (!session.contains("expires_at") || !session["expires_at"].is_number())
    session["expires_at"] = now() + session.value("expires_in", std::int64_t{3600});
  session_ = std::move(session);
  // A failed write is only logged: the in-memory session stays in use and is simply not restored
  // on the next start.
  try {
    settings_.set(kSessionKey, session_->dump());
  } catch (const std::exception& e) {
    spdlog::warn("[Auth] the session could not be stored: {}", e.what());
  }
}

void AuthClient::clear_session() {
  // Bumping the generation makes a refresh that is still on its way drop its answer.
  ++generation_;
  session_.reset();
  refresh_timer_.cancel();
  try {
    settings_.remove(kSessionKey);
  } catch (const std::exception& e) {
    spdlog::warn("[Auth] the stored session could not be removed: {}", e.what());
  }
}

bool AuthClient::expired() const {
  // Without a session nothing counts as expired, so callers do not try a refresh. For example,
  // with expires_at 4600 the session counts as expired from now=4590.
  if (!session_) return false;
  // A little early, so a request does not leave with a token that dies on the way.
  return now() + 10 >= session_->value("expires_at", std::int64_t{0});
}

void AuthClient::schedule_refresh() {
  refresh_timer_.cancel();
  if (!session_) return;
  const std::int64_t expires_at = session_->value("expires_at", std::int64_t{0});
  // Example: expires_in 3600 with margin 90 fires 90 seconds before expires_at. expires_in 100
  // caps the margin at 50. The floor of 2 keeps the margin at least 1, and a session already due
  // fires at once (delay 0).
  const std::int64_t lifetime = std::max<std::int64_t>(session_->value("expires_in", std::int64_t{3600}), 2);
  const std::int64_t margin = std::min<std::int64_t>(auth_options_.refresh_margin.count(), lifetime / 2);
  const std::int64_t delay = std::max<std::int64_t>(expires_at - margin - now(), 0);
  refresh_timer_.expires_after(std::chrono::seconds(delay));
  // Cancellation (a reschedule or clear_session) arrives as an error code, and the callback then
  // spawns nothing.
  refresh_timer_.async_wait([this, alive = alive_](boost::system::error_code ec) {
    if (ec || !*alive) return;
    asio::co_spawn(io_, refresh_session(), asio::detached);
  });
}

asio::awaitable<HttpResponse> AuthClient::call(std::string method, std::string path, Json body, std::string bearer) {
  HttpRequest req;
  req.method = std::move(method);
  req.url = options_.url + "/auth/v1" + path;
  req.headers = base_headers(options_, bearer);
  req.headers.emplace_back("Content-Type", "application/json;charset=UTF-8");
  // A null body sends no body, although the JSON Content-Type is still set.
  if (!body.is_null()) req.body = body.dump();
  req.timeout = options_.timeout;
  co_return co_await fetch(transport_, std::move(req));
}

AuthResult AuthClient::session_result(AuthResult r, const char* event) {
  if (!r.ok()) {
    r.data = {{"user", nullptr}, {"session", nullptr}};
    return r;
  }
  // A success without a string access_token is reported as a failure, so no half session is
  // stored.
  if (!r.data.is_object() || !r.data.contains("access_token") || !r.data["access_token"].is_string()) {
    return failure("invalid_response", "The auth service answered without a session",
                   {{"user", nullptr}, {"session", nullptr}});
  }
  ++generation_;  // a refresh still on its way belongs to the previous session
  store_session(r.data, true);
  schedule_refresh();
  emit(event);
  // The session is read back after store_session, so the returned copy carries the computed
  // expires_at.
  r.data = {{"user", session_->value("user", Json(nullptr))}, {"session", *session_}};
  return r;
}

asio::awaitable<AuthResult> AuthClient::sign_up(std::string email, std::string password, std::string redirect_to) {
  auto alive = alive_;
  // (No structured binding: g++ 12 miscompiles them inside coroutines.)
  const std::pair<std::string, std::string> pkce = new_pkce_pair();
  const std::string& verifier = pkce.first;
  const std::string& challenge = pkce.second;
  try {
    // The verifier is stored before the request, so the later code exchange can find it, even
    // after a restart.
    settings_.set(kVerifierKey, verifier);
  } catch (const std::exception& e) {
    co_return failure("storage_error", std::string("The sign-up could not be prepared: ") + e.what());
  }
  std::string path = "/signup";
  if (!redirect_to.empty()) path += "?redirect_to=" + url_encode(redirect_to);
  Json body = {{"email", email}, {"password", password}, {"data", Json::object()},
               {"code_challenge", challenge}, {"code_challenge_method", "s256"}};
  auto res = co_await call("POST", path, std::move(body), "");
  if (!*alive) co_return failure("cancelled", "The client closed");
  AuthResult r = result_from_response(res);
  if (!r.ok()) {
    r.data = {{"user", nullptr}, {"session", nullptr}};
    co_return r;
  }
  // The service can confirm at once and return a session; that path signs in. Otherwise the answer
  // is the user alone.
  if (r.data.is_object() && r.data.contains("access_token")) co_return session_result(std::move(r), "SIGNED_IN");
  r.data = {{"user", r.data}, {"session", nullptr}};
  co_return r;
}

asio::awaitable<AuthResult> AuthClient::sign_in_with_password(std::string email, std::string password) {
  auto alive = alive_;
  Json body = Json{{"email", email}, {"password", password}};
  auto res = co_await call("POST", "/token?grant_type=password", std::move(body), "");
  if (!*alive) co_return failure("cancelled", "The client closed");
  co_return session_result(result_from_response(res), "SIGNED_IN");
}

asio::awaitable<AuthResult> AuthClient::resend(std::string type, std::string email, std::string redirect_to) {
  std::string path = "/resend";
  if (!redirect_to.empty()) path += "?redirect_to=" + url_encode(redirect_to);
  Json body = Json{{"type", type}, {"email", email}};
  auto res = co_await call("POST", path, std::move(body), "");
  AuthResult r = result_from_response(res);
  r.data = nullptr;
  co_return r;
}

asio::awaitable<AuthResult> AuthClient::exchange_code_for_session(std::string code) {
  auto alive = alive_;
  std::optional<std::string> verifier;
  try {
    verifier = settings_.get(kVerifierKey);
    // The verifier is removed as soon as it is read, so each sign-up's code can be exchanged only
    // once.
    settings_.remove(kVerifierKey);
  } catch (const std::exception& e) {
    spdlog::warn("[Auth] the code verifier could not be read: {}", e.what());
  }
  if (!verifier) {
    co_return failure("pkce_verifier_missing", "PKCE code verifier not found in storage.",
                      {{"user", nullptr}, {"session", nullptr}});
  }
  Json body = Json{{"auth_code", code}, {"code_verifier", *verifier}};
  auto res = co_await call("POST", "/token?grant_type=pkce", std::move(body), "");
  if (!*alive) co_return failure("cancelled", "The client closed");
  co_return session_result(result_from_response(res), "SIGNED_IN");
}

asio::awaitable<bool> AuthClient::refresh_session() {
  auto alive = alive_;
  // A caller arriving during a refresh waits on the shared timer. Its expiry is the maximum time
  // point, so only the cancel at the end of the running refresh wakes it.
  if (auto waiters = refresh_in_flight_) {
    boost::system::error_code ec;
    co_await waiters->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return *alive && last_refresh_ok_;
  }
  if (!session_) co_return false;
  auto waiters = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
  refresh_in_flight_ = waiters;
  const std::string token = session_->value("refresh_token", std::string());
  // The generation is captured before the request to detect a sign-out or sign-in made while it is
  // away.
  const std::uint64_t generation = generation_;
  Json body = Json{{"refresh_token", token}};
  auto res = co_await call("POST", "/token?grant_type=refresh_token", std::move(body), "");
  if (!*alive) co_return false;
  AuthResult r = result_from_response(res);
  bool ok = false;
  if (generation != generation_) {
    // Signed out or in again while the refresh was on its way: its answer belongs to a session
    // that is gone, and storing it would bring that session back.
    refresh_in_flight_.reset();
    last_refresh_ok_ = false;
    waiters->cancel();
    co_return false;
  }
  if (r.ok() && r.data.is_object() && r.data.contains("access_token")) {
    store_session(r.data, true);
    schedule_refresh();
    ok = true;
  } else if (r.error && (r.error->network() || r.error->status >= 500)) {
    // The service is out of reach: keep the session and try again a little later.
    spdlog::warn("[Auth] session refresh failed ({}); trying again later", r.error->code);
    // On a retry the session is kept, ok stays false and no event is emitted, because session_
    // still exists.
    refresh_timer_.cancel();
    refresh_timer_.expires_after(auth_options_.retry_delay);
    refresh_timer_.async_wait([this, alive](boost::system::error_code ec) {
      if (ec || !*alive) return;
      asio::co_spawn(io_, refresh_session(), asio::detached);
    });
  } else {
    // The service refused the refresh token: the session is over.
    spdlog::info("[Auth] the session ended ({})", r.error ? r.error->code : std::string("invalid answer"));
    // Clearing here makes the check below emit SIGNED_OUT.
    clear_session();
  }
  // The result is recorded before the waiters are woken, so they read this refresh's outcome.
  last_refresh_ok_ = ok;
  refresh_in_flight_.reset();
  waiters->cancel();
  if (ok) emit("TOKEN_REFRESHED");
  else if (!session_) emit("SIGNED_OUT");
  co_return ok;
}

asio::awaitable<AuthResult> AuthClient::get_session() {
  auto alive = alive_;
  // After a failed refresh the old session is still returned when the service was unreachable, and
  // null when it refused the token.
  if (session_ && expired()) co_await refresh_session();
  if (!*alive) co_return failure("cancelled", "The client closed");
  AuthResult r;
  r.status = 200;
  r.data = {{"session", session_ ? *session_ : Json(nullptr)}};
  co_return r;
}

asio::awaitable<AuthResult> AuthClient::get_user() {
  auto alive = alive_;
  if (session_ && expired()) co_await refresh_session();
  if (!*alive) co_return failure("cancelled", "The client closed");
  if (!session_) co_return failure("session_missing", "Auth session missing!", {{"user", nullptr}});
  // The user comes from the service, not from the stored session.
  auto res = co_await call("GET", "/user", nullptr, access_token());
  AuthResult r = result_from_response(res);
  r.data = {{"user", r.ok() ? r.data : Json(nullptr)}};
  co_return r;
}

asio::awaitable<AuthResult> AuthClient::update_user(Json attributes) {
  auto alive = alive_;
  if (session_ && expired()) co_await refresh_session();
  if (!*alive) co_return failure("cancelled", "The client closed");
  if (!session_) co_return failure("session_missing", "Auth session missing!", {{"user", nullptr}});
  auto res = co_await call("PUT", "/user", std::move(attributes), access_token());
  if (!*alive) co_return failure("cancelled", "The client closed");
  AuthResult r = result_from_response(res);
  if (!r.ok()) {
    r.data = {{"user", nullptr}};
    co_return r;
  }
  if (session_) {
    Json s = *session_;
    s["user"] = r.data;
    // issued_now false keeps the stored expires_at, because this answer carries no new token
    // lifetime.
    store_session(std::move(s), false);
  }
  r.data = {{"user", r.data}};
  emit("USER_UPDATED");
  co_return r;
}

asio::awaitable<AuthResult> AuthClient::sign_out() {
  auto alive = alive_;
  if (session_) {
    // Failures to reach the service do not keep the user signed in on this device.
    co_await call("POST", "/logout?scope=global", nullptr, access_token());
    // After destruction the coroutine returns a default result without touching members.
    if (!*alive) co_return AuthResult{};
  }
  clear_session();
  try {
    // Removing the verifier makes a pending sign-up link fail with pkce_verifier_missing instead
    // of signing in.
    settings_.remove(kVerifierKey);
  } catch (const std::exception&) {
  }
  emit("SIGNED_OUT");
  AuthResult r;
  r.status = 200;
  co_return r;
}

}  // namespace brindle::store
