// LoginMonitor (logLoginAttempt): records each sign-in attempt as a login history row, in the
// backend's `login_history` and in the device's table of the same name; keeps the profile's
// failed-attempt counter, locks the account after five failures in a row (raising an
// "account_locked" security event each time), and, when an attempt names both a user and an
// address, asks the backend whether it looks suspicious.
//
// Recording never fails the caller: every error (backend refused, backend unreachable, local
// database unavailable) is swallowed, and the row that was built is returned in every case.
// Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "store/backend_client.h"
#include "store/database.h"
#include "store/moment.h"

namespace brindle::accounts {

struct LoginAttempt {
  std::string email;
  std::string status;  // "success" or "failed"
  std::optional<std::string> user_id;
  std::optional<std::string> failure_reason;
  std::optional<std::string> ip_address;
  std::optional<std::string> country;
  std::optional<std::string> city;
  std::optional<std::string> user_agent;
  std::optional<bool> mfa_verified;
  // The page's device fingerprint (64 hex digits, or "unknown"); the core cannot draw the
  // canvas it is made from. Used only for the suspicion check; "unknown" when not given.
  std::optional<std::string> device_fingerprint;
};

struct AccountsOptions {
  // The device database; empty: store::db(), the application's one instance.
  std::function<store::BrindleDB&()> local_db;
  // Now; empty: the system clock. Tests pin it.
  std::function<Moment()> clock;
  // Failed attempts in a row that lock the account.
  int lock_threshold = 5;
};

class LoginMonitor {
 public:
  LoginMonitor(boost::asio::io_context& io, store::BackendClient& client, AccountsOptions options = {});
  ~LoginMonitor();
  LoginMonitor(const LoginMonitor&) = delete;
  LoginMonitor& operator=(const LoginMonitor&) = delete;

  // Records `attempt` and returns the login history row built for it (also when nothing could be
  // written). Never throws.
  boost::asio::awaitable<nlohmann::json> log_login_attempt(LoginAttempt attempt);

  // The same without waiting: starts the work on the core thread and returns at once.
  void record(LoginAttempt attempt);

 private:
  boost::asio::awaitable<void> write(nlohmann::json row, LoginAttempt attempt, std::string device_name);
  Moment now() const;
  store::BrindleDB& local_db() const;

  boost::asio::io_context& io_;
  store::BackendClient& client_;
  AccountsOptions options_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindle::accounts
