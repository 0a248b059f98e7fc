/*
 * Tests the login recorder. Each case sends a LoginAttempt through log_login_attempt, driven to
 * completion by the harness. It then checks the returned row against the fake's login_history,
 * profiles and security_events tables and against the device database's copy. SetUp signs in and
 * seeds one unlocked profile with no failures. The cases cover the row's fields, the failure
 * counter and the lock, the reset on success, the suspicion check that needs both a user and an
 * address, and calls that must not throw whatever write fails.
 */
#include "accounts/login_monitor.h"

#include <gtest/gtest.h>

#include "accounts/accounts_harness.h"

namespace brindle::accounts::testing {
namespace {

using Json = nlohmann::json;

const char* kFirefox = "Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0";

// A failed attempt for kEmail; passing std::nullopt gives one with no user id, which is expected
// to be neither counted nor judged.
LoginAttempt failed_attempt(std::optional<std::string> user_id = kUserId) {
  return {.email = kEmail, .status = "failed", .user_id = std::move(user_id), .failure_reason = "Invalid login credentials"};
}

// A successful attempt with a user id but no address, user agent or fingerprint.
LoginAttempt successful_attempt() { return {.email = kEmail, .status = "success", .user_id = kUserId}; }

class LoginMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.sign_in();
    // Both id and user_id hold the user's id, so a filter on either column finds this row.
    h.backend.tables["profiles"] = {Json{{"id", kUserId}, {"user_id", kUserId}, {"failed_login_count", 0},
                                         {"last_failed_login_at", nullptr}, {"account_locked", false}}};
  }
  AccountsHarness h;
};

TEST_F(LoginMonitorTest, BuildsTheRowAndWritesItToTheBackendAndTheDevice) {
  LoginAttempt attempt = failed_attempt(std::nullopt);
  attempt.user_agent = kFirefox;
  const Json row = h.run(h.monitor->log_login_attempt(attempt));

  EXPECT_EQ(row["user_id"], nullptr);
  EXPECT_EQ(row["email"], kEmail);
  EXPECT_EQ(row["status"], "failed");
  EXPECT_EQ(row["failure_reason"], "Invalid login credentials");
  EXPECT_EQ(row["ip_address"], nullptr);
  EXPECT_EQ(row["device_name"], "Linux");
  EXPECT_EQ(row["device_type"], "desktop");
  EXPECT_EQ(row["browser"], "Firefox");
  EXPECT_EQ(row["os"], "Linux");
  EXPECT_EQ(row["is_suspicious"], false);
  EXPECT_FALSE(row.contains("suspicious_flags"));
  EXPECT_EQ(row["mfa_verified"], false);
  EXPECT_EQ(row["created_at"], "2026-03-15T09:00:00.000Z");
  // created_at is the harness's fixed clock value, and id is a UUID rather than the fake's row-N,
  // so the id was in the row before the insert.
  EXPECT_TRUE(store::is_uuid(row["id"].get<std::string>()));

  ASSERT_EQ(h.backend.tables["login_history"].size(), 1u);
  EXPECT_EQ(h.backend.tables["login_history"][0], row);
  // The same row, id included, is expected in the device database.
  EXPECT_EQ(h.local->login_history.get(row["id"]), row);
  // Without a user id nothing counts towards the lock and nothing is judged.
  EXPECT_EQ(h.backend.count("/rest/v1/profiles"), 0u);
  EXPECT_EQ(h.backend.count("/rpc/"), 0u);
}

TEST_F(LoginMonitorTest, FifthAndSixthFailuresLockAndRaiseOneEventEach) {
  for (int i = 1; i <= 4; ++i) h.run(h.monitor->log_login_attempt(failed_attempt()));
  EXPECT_EQ(h.profile()["failed_login_count"], 4);
  EXPECT_EQ(h.profile()["last_failed_login_at"], "2026-03-15T09:00:00.000Z");
  EXPECT_EQ(h.profile()["account_locked"], false);
  EXPECT_TRUE(h.events("account_locked").empty());

  // The fifth failure brings the count to five, sets the lock and updated_at, and raises one
  // account_locked event.
  h.run(h.monitor->log_login_attempt(failed_attempt()));
  EXPECT_EQ(h.profile()["failed_login_count"], 5);
  EXPECT_EQ(h.profile()["account_locked"], true);
  EXPECT_EQ(h.profile()["updated_at"], "2026-03-15T09:00:00.000Z");
  ASSERT_EQ(h.events("account_locked").size(), 1u);
  EXPECT_EQ(h.events("account_locked")[0]["description"], "Too many failed login attempts");
  EXPECT_EQ(h.events("account_locked")[0]["user_id"], kUserId);

  // The sixth failure, on an already locked account, still adds a second account_locked event.
  h.run(h.monitor->log_login_attempt(failed_attempt()));
  EXPECT_EQ(h.profile()["failed_login_count"], 6);
  EXPECT_EQ(h.events("account_locked").size(), 2u);
  EXPECT_EQ(h.backend.tables["login_history"].size(), 6u);
}

// With no profile the failure counts from zero against nothing.
TEST_F(LoginMonitorTest, AMissingProfileCountsFromZero) {
  h.backend.tables["profiles"].clear();
  h.run(h.monitor->log_login_attempt(failed_attempt()));
  // The update finds no row to change; nothing is invented and nothing fails.
  EXPECT_TRUE(h.backend.tables["profiles"].empty());
  // Two profile requests go out and neither creates a row, since the fake's update answers 204
  // even when nothing matches.
  EXPECT_EQ(h.backend.count("/rest/v1/profiles"), 2u);
}

// A locked profile with seven failures shows that a success clears the counter and the last
// failure time but leaves account_locked as it was.
TEST_F(LoginMonitorTest, SuccessResetsTheCounterButNotTheLock) {
  h.backend.tables["profiles"][0].update(
      {{"failed_login_count", 7}, {"last_failed_login_at", "2026-03-15T08:59:00.000Z"}, {"account_locked", true}});
  h.run(h.monitor->log_login_attempt(successful_attempt()));
  EXPECT_EQ(h.profile()["failed_login_count"], 0);
  EXPECT_EQ(h.profile()["last_failed_login_at"], nullptr);
  EXPECT_EQ(h.profile()["account_locked"], true);
  EXPECT_TRUE(h.events("account_locked").empty());
}

TEST_F(LoginMonitorTest, OnlyAnAttemptWithUserAndAddressIsJudged) {
  h.backend.suspicion_flags = {"new_device", "new_ip_address"};

  // There is no ip_address here, so no rpc call is made even though flags are set.
  const Json without_address = h.run(h.monitor->log_login_attempt(successful_attempt()));
  EXPECT_EQ(h.backend.count("/rpc/detect_suspicious_login"), 0u);
  EXPECT_EQ(without_address["is_suspicious"], false);
  EXPECT_FALSE(without_address.contains("suspicious_flags"));

  LoginAttempt attempt = successful_attempt();
  attempt.ip_address = "203.0.113.9";
  attempt.user_agent = kFirefox;
  attempt.device_fingerprint = std::string(64, 'a');
  const Json row = h.run(h.monitor->log_login_attempt(attempt));
  ASSERT_EQ(h.backend.count("/rpc/detect_suspicious_login"), 1u);
  // The rpc body carries the user id, address and fingerprint under p_-prefixed names.
  for (const auto& r : h.backend.requests)
    if (r.url.ends_with("/rpc/detect_suspicious_login"))
      EXPECT_EQ(Json::parse(r.body), (Json{{"p_user_id", kUserId}, {"p_ip_address", "203.0.113.9"},
                                           {"p_device_fingerprint", std::string(64, 'a')}}));
  EXPECT_EQ(row["is_suspicious"], true);
  EXPECT_EQ(row["suspicious_flags"], (Json{"new_device", "new_ip_address"}));

  const auto events = h.events("suspicious_login_detected");
  ASSERT_EQ(events.size(), 1u);
  // The description joins the flags with a comma and a space, and the metadata names the device by
  // its described device name, Linux.
  EXPECT_EQ(events[0]["description"], "Suspicious login detected: new_device, new_ip_address");
  EXPECT_EQ(events[0]["metadata"], (Json{{"suspicious_flags", {"new_device", "new_ip_address"}},
                                         {"ip_address", "203.0.113.9"},
                                         {"device", "Linux"}}));
  EXPECT_EQ(events[0]["ip_address"], "203.0.113.9");
}

// The flags still mark this failed attempt as suspicious, yet unlike the suspicious success above
// it raises no suspicion event, and it is counted as a failure as usual.
TEST_F(LoginMonitorTest, ASuspiciousFailureRaisesNoSuspicionEvent) {
  h.backend.suspicion_flags = {"multiple_failed_attempts"};
  LoginAttempt attempt = failed_attempt();
  attempt.ip_address = "203.0.113.9";
  const Json row = h.run(h.monitor->log_login_attempt(attempt));
  EXPECT_EQ(row["is_suspicious"], true);
  EXPECT_TRUE(h.events("suspicious_login_detected").empty());
  EXPECT_EQ(h.profile()["failed_login_count"], 1);
}

TEST_F(LoginMonitorTest, NeverFailsWhateverHappensToTheWrites) {
  struct Fault {
    const char* what;
    bool backend_down;
    bool local_broken;
    bool refuse_history;
  };
  // Each fault is applied alone and then all together, always with an address so that the
  // suspicion check is attempted.
  for (const Fault f : {Fault{"backend down", true, false, false}, Fault{"device database unavailable", false, true, false},
                        Fault{"backend refuses the row", false, false, true}, Fault{"everything broken", true, true, true}}) {
    SCOPED_TRACE(f.what);
    h.backend.down = f.backend_down;
    h.local_broken = f.local_broken;
    if (f.refuse_history) h.backend.refused_tables.insert("login_history");
    // The device copy is counted first, so each case checks only its own addition.
    const std::size_t local_before = h.local->login_history.count();

    LoginAttempt attempt = failed_attempt();
    attempt.ip_address = "203.0.113.9";
    Json row;
    ASSERT_NO_THROW(row = h.run(h.monitor->log_login_attempt(attempt)));
    EXPECT_EQ(row["status"], "failed");
    // suspicion_flags is left empty, so even the fault that keeps the backend working gives false.
    EXPECT_EQ(row["is_suspicious"], false) << "a failed check leaves the attempt unsuspicious";
    // The device keeps its copy unless it is the device database that failed.
    EXPECT_EQ(h.local->login_history.count(), local_before + (f.local_broken ? 0 : 1));

    // Clears every fault so the next case starts with a working backend and device database.
    h.backend.refused_tables.clear();
    h.backend.down = false;
    h.local_broken = false;
  }
  // The fire-and-forget form returns at once and finishes on the core thread.
  h.backend.down = true;
  // record is called with the backend down and must not throw; poll then runs whatever it queued
  // without blocking.
  EXPECT_NO_THROW(h.monitor->record(failed_attempt()));
  EXPECT_NO_THROW(h.io.poll());
}

}  // namespace
}  // namespace brindle::accounts::testing
