// A core for the accounts tests: an io_context driven by the test, a fake backend behind the
// transport seam, the real backend client and settings file, and a device database in a
// temporary folder.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "accounts/audit_service.h"
#include "accounts/login_monitor.h"
#include "accounts/fake_backend.h"
#include "store/backend_client.h"
#include "store/database.h"
#include "store/settings.h"
#include "store/store_test_util.h"

namespace brindle::accounts::testing {

inline constexpr const char* kUserId = "5f0c6a52-9a39-4c5e-8f5b-3f1d2a7b9c01";
inline constexpr const char* kEmail = "ada@example.com";

struct AccountsHarness {
  store::testing::TempDir dir;
  boost::asio::io_context io;
  FakeBackend backend;
  std::unique_ptr<store::Settings> settings = store::Settings::open(dir / "settings.db");
  std::unique_ptr<store::BackendClient> client;
  std::unique_ptr<store::BrindleDB> local = store::BrindleDB::open(dir / "brindle.db");
  bool local_broken = false;
  std::unique_ptr<LoginMonitor> monitor;
  std::unique_ptr<AuditService> audit;

  AccountsHarness() {
    store::ClientOptions options;
    options.url = FakeBackend::kUrl;
    options.anon_key = "anon-key";
    client = std::make_unique<store::BackendClient>(io, options, backend, *settings);
    AccountsOptions accounts;
    accounts.local_db = [this]() -> store::BrindleDB& {
      if (local_broken) throw std::runtime_error("the device database is unavailable");
      return *local;
    };
    accounts.clock = [] { return from_epoch_ms(1773565200000); };  // 2026-03-15T09:00:00.000Z
    monitor = std::make_unique<LoginMonitor>(io, *client, accounts);
    audit = std::make_unique<AuditService>(io, *client);
  }

  // Signs the test user in the way a restart finds them: a stored session read back at start.
  void sign_in() {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    nlohmann::json user = {{"id", kUserId}, {"email", kEmail}};
    settings->set(store::AuthClient::kSessionKey,
                  nlohmann::json{{"access_token", FakeBackend::kAccessToken},
                                 {"refresh_token", "refresh"},
                                 {"expires_in", 3600},
                                 {"expires_at", now + 3600},
                                 {"token_type", "bearer"},
                                 {"user", user}}
                      .dump());
    client->auth().start();
    backend.user = user;
  }

  // Runs `work` on the io_context until it finishes and gives its result; rethrows what it threw.
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    std::optional<T> result;
    std::exception_ptr error;
    boost::asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T value) {
      error = e;
      if (!e) result = std::move(value);
    });
    while (!result && !error) io.run_one();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }

  nlohmann::json profile() { return backend.tables["profiles"].at(0); }
  std::vector<nlohmann::json> events(const std::string& type) {
    std::vector<nlohmann::json> out;
    for (const auto& e : backend.tables["security_events"])
      if (e.value("event_type", "") == type) out.push_back(e);
    return out;
  }
};

}  // namespace brindle::accounts::testing
