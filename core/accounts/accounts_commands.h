// Bridge bindings of the accounts subsystem:
//   plugin:accounts|logLoginAttempt  {attempt: {email, status, userId?, failureReason?, ipAddress?, country?,
//                                     city?, userAgent?, mfaVerified?, deviceFingerprint?}}
//                                    -> the login history row (answers once everything is written;
//                                       pages that must not wait simply do not await it)
//   plugin:accounts|setUserAgent     {userAgent} -> null  (the web view's user agent, for audit entries)
//   plugin:accounts|getWebUrl        {} -> the web deployment's public address ("" when none is configured)
//   plugin:accounts|describeDevice   {userAgent?} -> {device_name, device_type, browser, os}
#pragma once

#include <memory>

#include "accounts/audit_service.h"
#include "accounts/login_monitor.h"
#include "bridge/core_runtime.h"
#include "store/store_services.h"

namespace brindle::accounts {

// The accounts subsystem's services, built once over the shared store services and kept for the
// life of the process (the stores reach the audit trail through audit()).
class AccountsServices {
 public:
  AccountsServices(boost::asio::io_context& io, store::StoreServices& store, AccountsOptions options = {})
      : login_(io, store.client(), std::move(options)), audit_(io, store.client()) {}

  LoginMonitor& login_monitor() { return login_; }
  AuditService& audit() { return audit_; }

 private:
  LoginMonitor login_;
  AuditService audit_;
};

// Registers the commands above. `services` must outlive the runtime's use of them.
void register_accounts_commands(bridge::CoreRuntime& core, AccountsServices& services);

}  // namespace brindle::accounts
