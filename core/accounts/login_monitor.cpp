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

Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Backend refusals are expected here (a signed-out caller may not write, the server guards the
// lock fields), so they are told apart from bugs only in the debug log, never to the user.
bool failed(const store::BackendResult& r, const char* step) {
  if (r.ok()) return false;
  spdlog::debug("[LoginHistory] {} not recorded: {} {}", step, r.error->code, r.error->message);
  return true;
}

}  // namespace

LoginMonitor::LoginMonitor(asio::io_context& io, store::BackendClient& client, AccountsOptions options)
    : io_(io), client_(client), options_(std::move(options)) {}

LoginMonitor::~LoginMonitor() { *alive_ = false; }

Moment LoginMonitor::now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

store::BrindleDB& LoginMonitor::local_db() const { return options_.local_db ? options_.local_db() : store::db(); }

void LoginMonitor::record(LoginAttempt attempt) {
  asio::co_spawn(io_, log_login_attempt(std::move(attempt)), asio::detached);
}

asio::awaitable<Json> LoginMonitor::log_login_attempt(LoginAttempt attempt) {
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
        const std::string fingerprint = attempt.device_fingerprint.value_or("unknown");
        auto r = co_await client_.rpc("detect_suspicious_login", {{"p_user_id", *attempt.user_id},
                                                                   {"p_ip_address", *attempt.ip_address},
                                                                   {"p_device_fingerprint", fingerprint}});
        if (!*alive) co_return row;
        if (r.ok() && r.data.is_array())
          for (const auto& f : r.data)
            if (f.is_string()) flags.push_back(f.get<std::string>());
      } catch (const std::exception& e) {
        spdlog::debug("[LoginHistory] suspicion check failed: {}", e.what());
      }
    }

    row = {{"id", store::new_uuid_v4()},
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
           {"created_at", format_iso8601(now())}};
    if (!flags.empty()) row["suspicious_flags"] = flags;
  } catch (const std::exception& e) {
    spdlog::warn("[LoginHistory] the attempt could not be described: {}", e.what());
    co_return row;
  }

  try {
    co_await write(row, std::move(attempt), std::move(device_name));
  } catch (const std::exception& e) {
    spdlog::debug("[LoginHistory] recording stopped: {}", e.what());
  }
  co_return row;
}

asio::awaitable<void> LoginMonitor::write(Json row, LoginAttempt attempt, std::string device_name) {
  auto alive = alive_;
  // The backend's copy first; its refusal (a signed-out caller may not write there) must not
  // cost the device its own copy.
  failed(co_await client_.from("login_history").insert(row).execute(), "backend row");
  if (!*alive) co_return;
  local_db().login_history.add(row);

  if (!attempt.user_id) co_return;
  const std::string& user_id = *attempt.user_id;
  const bool success = attempt.status == "success";

  if (success && row.value("is_suspicious", false)) {
    const auto& flags = row["suspicious_flags"];
    std::string joined;
    for (const auto& f : flags) joined += (joined.empty() ? "" : ", ") + f.get<std::string>();
    Json event = {{"user_id", user_id},
                  {"event_type", "suspicious_login_detected"},
                  {"description", "Suspicious login detected: " + joined},
                  {"metadata", {{"suspicious_flags", flags}, {"ip_address", row["ip_address"]}, {"device", device_name}}},
                  {"ip_address", row["ip_address"]}};
    if (failed(co_await client_.from("security_events").insert(event).execute(), "suspicious login event")) co_return;
    if (!*alive) co_return;
  }

  if (attempt.status == "failed") {
    auto profile =
        co_await client_.from("profiles").select("failed_login_count").eq("user_id", user_id).single().execute();
    if (!*alive) co_return;
    if (profile.error && profile.error->network()) co_return;
    long long count = 0;
    if (profile.ok() && profile.data.is_object() && profile.data["failed_login_count"].is_number_integer())
      count = profile.data["failed_login_count"].get<long long>();
    count += 1;
    const std::string at = format_iso8601(now());
    if (failed(co_await client_.from("profiles")
                   .update({{"failed_login_count", count}, {"last_failed_login_at", at}})
                   .eq("user_id", user_id)
                   .execute(),
               "failed-attempt counter"))
      co_return;
    if (!*alive) co_return;
    if (count >= options_.lock_threshold) {
      if (failed(co_await client_.from("profiles")
                     .update({{"account_locked", true}, {"updated_at", format_iso8601(now())}})
                     .eq("user_id", user_id)
                     .execute(),
                 "account lock"))
        co_return;
      if (!*alive) co_return;
      failed(co_await client_.from("security_events")
                 .insert({{"user_id", user_id},
                          {"event_type", "account_locked"},
                          {"description", "Too many failed login attempts"}})
                 .execute(),
             "account locked event");
    }
  } else if (success) {
    // The lock itself stays: unlocking is the backend's decision.
    failed(co_await client_.from("profiles")
               .update({{"failed_login_count", 0}, {"last_failed_login_at", nullptr}})
               .eq("user_id", user_id)
               .execute(),
           "failed-attempt reset");
  }
}

}  // namespace brindle::accounts
