/*
 * Binds the accounts commands to the bridge registry and starts the loopback receiver that catches
 * confirmation links. Each command lambda captures a raw pointer to AccountsServices, so those
 * services must stay alive as long as the registry can call them. Asynchronous commands await the
 * login monitor or the credits service, and synchronous ones answer at once. The receiver's
 * callback passes each accepted path to the store's event emitter. emailRedirectTo prefers that
 * receiver's address while it listens.
 */
#include "accounts/accounts_commands.h"

#include <spdlog/spdlog.h>

#include "accounts/device_description.h"
#include "brindle_config.h"

namespace brindle::accounts {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;
using Json = nlohmann::json;

namespace {

// Reads the nested "attempt" object through a second Args whose context names the command, so a
// bad field is reported against logLoginAttempt. status must be exactly "success" or "failed", and
// anything else goes to fields.fail. Absent optional fields stay empty, and mfa_verified is set
// only when its key is present.
LoginAttempt decode_attempt(const Args& a) {
  const Json& o = a.object("attempt");
  const Args fields("plugin:accounts|logLoginAttempt: attempt", o);
  LoginAttempt attempt;
  attempt.email = fields.string("email");
  attempt.status = fields.string("status");
  if (attempt.status != "success" && attempt.status != "failed") fields.fail("status", "must be success or failed");
  attempt.user_id = fields.optional_string("userId");
  attempt.failure_reason = fields.optional_string("failureReason");
  attempt.ip_address = fields.optional_string("ipAddress");
  attempt.country = fields.optional_string("country");
  attempt.city = fields.optional_string("city");
  attempt.user_agent = fields.optional_string("userAgent");
  attempt.device_fingerprint = fields.optional_string("deviceFingerprint");
  if (fields.has("mfaVerified")) attempt.mfa_verified = fields.boolean("mfaVerified");
  // An empty id or address is no id or address (the page's "or empty").
  for (auto* v : {&attempt.user_id, &attempt.ip_address})
    if (*v && (*v)->empty()) v->reset();
  return attempt;
}

}  // namespace

bool AccountsServices::listen_for_callbacks(std::uint16_t port) {
  store::StoreServices* store = &store_;
  // Assigning a new receiver destroys any earlier one held in receiver_, and its destructor stops
  // it.
  receiver_ = std::make_unique<CallbackReceiver>(io_, [store](const std::string& path) {
    // The path carries a one-time code: it goes to the window, never to the log.
    spdlog::info("the browser came back from a confirmation link; opening the return page");
    store->emit("accounts:authCallback", {{"path", path}});
  });
  try {
    // start returns the port actually bound, which can differ from the one asked for (for example
    // when 0 lets the system choose), so the log shows the real address.
    const std::uint16_t bound = receiver_->start(port);
    spdlog::info("confirmation links come back to http://127.0.0.1:{}{}", bound, CallbackReceiver::kPath);
    return true;
  } catch (const std::exception& e) {
    spdlog::warn("confirmation links cannot come back to the desktop: {}", e.what());
    // Dropping the receiver makes callback_address return "", so emailRedirectTo falls back to the
    // web address.
    receiver_.reset();
    return false;
  }
}

void register_accounts_commands(bridge::CoreRuntime& core, AccountsServices& services) {
  auto& r = core.registry();
  AccountsServices* s = &services;

  // The attempt is decoded before any await, so a malformed attempt fails the call without
  // reaching the monitor.
  r.add("plugin:accounts|logLoginAttempt", [s](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    LoginAttempt attempt = decode_attempt(a);
    co_return co_await s->login_monitor().log_login_attempt(std::move(attempt));
  });
  r.add_sync("plugin:accounts|setUserAgent", [s](const CallContext&, const Args& a) -> Json {
    s->audit().set_user_agent(a.string("userAgent"));
    return nullptr;
  });
  r.add_sync("plugin:accounts|emailRedirectTo", [s](const CallContext&, const Args& a) -> Json {
    const std::string origin = a.string("origin");
    const std::string loopback = s->callback_address();
    if (!loopback.empty()) return loopback;
    std::string base = config::kWebUrl.empty() ? origin : std::string(config::kWebUrl);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + CallbackReceiver::kPath;
  });
  r.add("plugin:accounts|getCredits", [s](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return co_await s->credits().load();
  });
  // Whatever watch() returns is the command's answer as it stands.
  r.add_sync("plugin:accounts|watchCredits", [s](const CallContext&, const Args&) -> Json { return s->credits().watch(); });
  // Needs no services, so nothing is captured; userAgent may be absent.
  r.add_sync("plugin:accounts|describeDevice", [](const CallContext&, const Args& a) -> Json {
    const DeviceDescription d = describe_device(a.optional_string("userAgent"));
    return {{"device_name", d.device_name}, {"device_type", d.device_type}, {"browser", d.browser}, {"os", d.os}};
  });
}

}  // namespace brindle::accounts
