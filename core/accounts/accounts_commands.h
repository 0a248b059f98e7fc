// Bridge bindings of the accounts subsystem:
//   plugin:accounts|logLoginAttempt  {attempt: {email, status, userId?, failureReason?, ipAddress?, country?,
//                                     city?, userAgent?, mfaVerified?, deviceFingerprint?}}
//                                    -> the login history row (answers once everything is written;
//                                       pages that must not wait simply do not await it)
//   plugin:accounts|setUserAgent     {userAgent} -> null  (the web view's user agent, for audit entries)
//   plugin:accounts|emailRedirectTo  {origin} -> where a confirmation link brings the user back: the desktop's
//                                    loopback receiver when it listens, else the configured web deployment's
//                                    address, else `origin` (the page's own), each followed by "/auth/callback"
// Event: "accounts:authCallback" {path} — the browser reached the desktop's receiver; the window opens `path`.
//   plugin:accounts|describeDevice   {userAgent?} -> {device_name, device_type, browser, os}
//   plugin:accounts|getCredits       {} -> {credits, hasCustomKey} or null when signed out (see CreditsService)
//   plugin:accounts|watchCredits     {} -> bool; while a user is signed in, each change of their profile row
//                                    emits "accounts:creditsChanged" {} (pages then call getCredits again)
#pragma once

#include <memory>

#include "accounts/audit_service.h"
#include "accounts/callback_receiver.h"
#include "accounts/credits_service.h"
#include "accounts/login_monitor.h"
#include "bridge/core_runtime.h"
#include "store/store_services.h"

namespace brindle::accounts {

// The accounts subsystem's services, built once over the shared store services and kept for the
// life of the process (the stores reach the audit trail through audit()).
class AccountsServices {
 public:
  AccountsServices(boost::asio::io_context& io, store::StoreServices& store, AccountsOptions options = {})
      : io_(io),
        store_(store),
        login_(io, store.client(), std::move(options)),
        audit_(io, store.client()),
        credits_(store.client(), [&store] { store.emit("accounts:creditsChanged", nlohmann::json::object()); }) {}

  LoginMonitor& login_monitor() { return login_; }
  AuditService& audit() { return audit_; }
  CreditsService& credits() { return credits_; }

  // Desktop only: starts the loopback receiver of confirmation links on `port`. Returns false
  // (and logs why) when the port cannot be bound; sign-up then does without it.
  bool listen_for_callbacks(std::uint16_t port);
  // The receiver's address, "" when it does not listen.
  std::string callback_address() const { return receiver_ ? receiver_->address() : std::string(); }

 private:
  boost::asio::io_context& io_;
  store::StoreServices& store_;
  LoginMonitor login_;
  AuditService audit_;
  CreditsService credits_;
  std::unique_ptr<CallbackReceiver> receiver_;
};

// Registers the commands above. `services` must outlive the runtime's use of them.
void register_accounts_commands(bridge::CoreRuntime& core, AccountsServices& services);

}  // namespace brindle::accounts
