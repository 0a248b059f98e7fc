/*
 * Turns a sign-in attempt into a login history row and records it, then maintains the account's
 * security state. `record` starts `log_login_attempt` detached on the core context. That coroutine
 * describes the device, asks the backend's `detect_suspicious_login` for flags when both user and
 * address are known, builds the row, and hands it to `write`. `write` stores the backend and local
 * copies, then adds suspicious-login events, bumps or resets the failed-attempt counter, and locks
 * the account at the threshold. A shared `alive_` flag, cleared by the destructor, lets a
 * coroutine still running stop after any await instead of touching a destroyed monitor.
 */
#include "accounts/login_monitor.h"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "accounts/device_description.h"
#include "store/uuid.h"

namespace brindle::accounts {

namespace asio = boost::asio;
using Json = nlohmann::json;

namespace {

// An absent optional becomes JSON null rather than an omitted key.
Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Backend refusals are expected here (a signed-out caller may not write, the server guards the
// lock fields), so they are told apart from bugs only in the debug log, never to the user.
bool failed(const store::BackendResult& r, const char* step) {
  // Returns true when the step failed, so callers can stop their chain right there.
  if (r.ok()) return false;
  spdlog::debug("[LoginHistory] {} not recorded: {} {}", step, r.error->code, r.error->message);
  return true;
}

// g++ 12 mishandles braced JSON built from string literals inside coroutine bodies, so every
// value the coroutines send is made by a plain function.

Json suspicion_args(const LoginAttempt& a) {
  // Dereferences `user_id` and `ip_address` unchecked; its only caller runs it when both are set.
  // A missing fingerprint is sent as "unknown".
  return {{"p_user_id", *a.user_id}, {"p_ip_address", *a.ip_address},
          {"p_device_fingerprint", a.device_fingerprint.value_or("unknown")}};
}

Json build_row(const LoginAttempt& attempt, const DeviceDescription& device, const std::vector<std::string>& flags,
               Moment at) {
  // The id is made here, and the same row object goes to both the backend and the local table, so
  // both copies share it. `is_suspicious` is true exactly when flags were returned.
  Json row = {{"id", store::new_uuid_v4()},
              {"user_id", text_or_null(attempt.user_id)},
              {"email", attempt.email},
              {"status", attempt.status},
              {"failure_reason", text_or_null(attempt.failure_reason)},
              {"ip_address", text_or_null(attempt.ip_address)},
              {"country", text_or_null(attempt.country)},
              {"city", text_or_null(attempt.city)},
              {"device_name", device.device_name},
              {"device_type", device.device_type},
              {"browser", device.browser},
              {"os", device.os},
              {"is_suspicious", !flags.empty()},
              {"mfa_verified", attempt.mfa_verified.value_or(false)},
              {"created_at", format_iso8601(at)}};
  // The key exists only for flagged rows; `write` builds `suspicious_event` only when
  // `is_suspicious` is true.
  if (!flags.empty()) row["suspicious_flags"] = flags;
  return row;
}

Json suspicious_event(const std::string& user_id, const Json& row, const std::string& device_name) {
  const Json& flags = row["suspicious_flags"];
  std::string joined;
  // Flags ["a", "b"] become "a, b".
  for (const auto& f : flags) joined += (joined.empty() ? "" : ", ") + f.get<std::string>();
  return {{"user_id", user_id},
          {"event_type", "suspicious_login_detected"},
          {"description", "Suspicious login detected: " + joined},
          {"metadata", {{"suspicious_flags", flags}, {"ip_address", row["ip_address"]}, {"device", device_name}}},
          {"ip_address", row["ip_address"]}};
}

Json locked_event(const std::string& user_id) {
  return {{"user_id", user_id}, {"event_type", "account_locked"}, {"description", "Too many failed login attempts"}};
}

Json counter_update(long long count, Moment at) {
  return {{"failed_login_count", count}, {"last_failed_login_at", format_iso8601(at)}};
}

Json lock_update(Moment at) { return {{"account_locked", true}, {"updated_at", format_iso8601(at)}}; }

Json counter_reset() { return {{"failed_login_count", 0}, {"last_failed_login_at", nullptr}}; }

// A failed read, a non-object reply or a missing or non-integer count all give 0, so the next
// count becomes 1.
long long failed_count_of(const store::BackendResult& profile) {
  if (!profile.ok() || !profile.data.is_object()) return 0;
  const auto it = profile.data.find("failed_login_count");
  return it != profile.data.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

}  // namespace

LoginMonitor::LoginMonitor(asio::io_context& io, store::BackendClient& client, AccountsOptions options)
    : io_(io), client_(client), options_(std::move(options)) {}

// Coroutines still pending hold their own copy of the flag and see it turn false.
LoginMonitor::~LoginMonitor() { *alive_ = false; }

Moment LoginMonitor::now() const {
  // An injected clock overrides the system time, which is truncated to milliseconds.
  if (options_.clock) return options_.clock();
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The injected database, when given, replaces `store::db()`.
store::BrindleDB& LoginMonitor::local_db() const { return options_.local_db ? options_.local_db() : store::db(); }

void LoginMonitor::record(LoginAttempt attempt) {
  // The row the coroutine returns is discarded.
  asio::co_spawn(io_, log_login_attempt(std::move(attempt)), asio::detached);
}

asio::awaitable<Json> LoginMonitor::log_login_attempt(LoginAttempt attempt) {
  // This copy keeps the flag readable after the monitor is destroyed.
  auto alive = alive_;
  Json row;
  std::string device_name = "Unknown Device";
  try {
    const DeviceDescription device = describe_device(attempt.user_agent);
    device_name = device.device_name;

    // Only an attempt that names both a user and an address is judged; the sign-in pages pass
    // no address, so for them this never runs.
    std::vector<std::string> flags;
    if (attempt.user_id && attempt.ip_address) {
      try {
        const std::string function = "detect_suspicious_login";
        auto r = co_await client_.rpc(function, suspicion_args(attempt));
        // The monitor may have been destroyed during the call; the still-empty row is returned
        // without touching members.
        if (!*alive) co_return row;
        if (r.ok() && r.data.is_array())
          for (const auto& f : r.data)
            if (f.is_string()) flags.push_back(f.get<std::string>());
      } catch (const std::exception& e) {
        // The row is still built and recorded, with no flags, so it counts as not suspicious.
        spdlog::debug("[LoginHistory] suspicion check failed: {}", e.what());
      }
    }
    row = build_row(attempt, device, flags, now());
  } catch (const std::exception& e) {
    spdlog::warn("[LoginHistory] the attempt could not be described: {}", e.what());
    // Nothing was built: the null row is returned and nothing is written.
    co_return row;
  }

  try {
    // `row` is passed by copy, so the caller still receives it even if writing stops partway.
    co_await write(row, std::move(attempt), std::move(device_name));
  } catch (const std::exception& e) {
    spdlog::debug("[LoginHistory] recording stopped: {}", e.what());
  }
  co_return row;
}

asio::awaitable<void> LoginMonitor::write(Json row, LoginAttempt attempt, std::string device_name) {
  auto alive = alive_;
  const std::string history = "login_history", events = "security_events", profiles = "profiles",
                    user_column = "user_id";
  // The backend's copy first; its refusal (a signed-out caller may not write there) must not
  // cost the device its own copy.
  failed(co_await client_.from(history).insert(row).execute(), "backend row");
  // Checked before `local_db()`, which reads `options_`.
  if (!*alive) co_return;
  // Written whether or not the backend insert succeeded; a throw here is caught by
  // `log_login_attempt`.
  local_db().login_history.add(row);

  // Without a user there is no profile to count against and no event to attach.
  if (!attempt.user_id) co_return;
  const std::string user_id = *attempt.user_id;
  const bool success = attempt.status == "success";

  // Only successful attempts raise a suspicious-login event; if that insert fails, the counter
  // reset below is skipped too.
  if (success && row.value("is_suspicious", false)) {
    if (failed(co_await client_.from(events).insert(suspicious_event(user_id, row, device_name)).execute(),
               "suspicious login event"))
      co_return;
    if (!*alive) co_return;
  }

  // A failure reads and increments the counter; a success resets it to 0 and clears
  // `last_failed_login_at`, leaving `account_locked` as it is.
  if (!success) {
    const std::string column = "failed_login_count";
    auto profile = co_await client_.from(profiles).select(column).eq(user_column, user_id).single().execute();
    if (!*alive) co_return;
    // With the backend unreachable the count cannot be known, so nothing changes. Other read
    // errors, such as a missing row, restart the count at 1.
    if (profile.error && profile.error->network()) co_return;
    // Read-then-write: a stored 4 gives 5, which with the default threshold of 5 locks the
    // account.
    const long long count = failed_count_of(profile) + 1;
    if (failed(co_await client_.from(profiles).update(counter_update(count, now())).eq(user_column, user_id).execute(),
               "failed-attempt counter"))
      co_return;
    if (!*alive) co_return;
    // The count keeps growing past the threshold, so every later failure locks again and adds
    // another event.
    if (count >= options_.lock_threshold) {
      if (failed(co_await client_.from(profiles).update(lock_update(now())).eq(user_column, user_id).execute(),
                 "account lock"))
        co_return;
      if (!*alive) co_return;
      // The event is added only after the lock update succeeded.
      failed(co_await client_.from(events).insert(locked_event(user_id)).execute(), "account locked event");
    }
  } else {
    // The lock itself stays: unlocking is the backend's decision.
    failed(co_await client_.from(profiles).update(counter_reset()).eq(user_column, user_id).execute(),
           "failed-attempt reset");
  }
}

}  // namespace brindle::accounts
