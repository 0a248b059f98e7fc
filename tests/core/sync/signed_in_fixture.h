// A fixture with a fresh backend (data emptied), a local database and settings file in a private
// folder, a backend client behind a FaultyTransport, and a confirmed user signed in through it.
#pragma once

#include "store/backend_client.h"
#include "store/database.h"
#include "store/settings.h"
#include "store/store_test_util.h"
#include "store/sync_queue.h"
#include "store/uuid.h"
#include "store/write_path.h"
#include "sync_harness.h"

namespace brindle::sync_testing {

class SignedInTest : public ::testing::Test {
 protected:
  // SetUp works in a fixed order: it gets the shared backend, resets the cluster, opens local
  // storage, builds the client and creates the confirmed user, then signs in. A failed ASSERT here
  // stops SetUp, so no test body runs without a user id.
  void SetUp() override {
    backend_ = &Backend::shared();
    brindle::testing::PgCluster::shared().reset();
    settings_ = store::Settings::open(dir_ / "settings.db");
    db_ = store::BrindleDB::open(dir_ / "brindle.db");
    client_ = std::make_unique<store::BackendClient>(io_, backend_->options(), faulty_, *settings_);
    // The process id gives each test process its own e-mail, so two processes using the same
    // cluster do not share an account.
    email_ = "user" + std::to_string(::getpid()) + "@example.test";
    brindle::testing::PgCluster::shared().create_user(email_, "correct horse battery", true);
    auto r = run(io_, client_->auth().sign_in_with_password(email_, "correct horse battery"));
    ASSERT_TRUE(r.ok()) << r.error->message;
    user_id_ = client_->auth().user_id();
    ASSERT_FALSE(user_id_.empty());
  }

  // Each call draws a fresh UUID, so two tasks with the same title are still distinct records.
  // Every task belongs to the signed-in user, starts unsynced, and has version 1 unless a version
  // is given.
  Json task(const std::string& title, int version = 1) {
    return {{"id", store::new_uuid_v4()}, {"user_id", user_id_}, {"title", title}, {"status", "todo"},
            {"priority", "medium"}, {"version", version}, {"created_at", "2026-03-15T09:00:00.000Z"},
            {"updated_at", "2026-03-15T09:00:00.000Z"}, {"synced", false}};
  }

  store::testing::TempDir dir_;
  asio::io_context io_;
  store::CurlTransport curl_;
  // Every client request passes through this wrapper, which forwards to curl_ unless its fail
  // predicate picks the request. It is declared after curl_, so the reference it holds points to a
  // member that is already built.
  FaultyTransport faulty_{curl_};
  Backend* backend_ = nullptr;
  std::unique_ptr<store::Settings> settings_;
  std::unique_ptr<store::BrindleDB> db_;
  std::unique_ptr<store::BackendClient> client_;
  std::string email_, user_id_;
};

}  // namespace brindle::sync_testing
