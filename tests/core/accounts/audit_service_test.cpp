/*
 * Tests the audit logger against the fake backend through the shared harness. Each case signs in,
 * calls one of the log_* coroutines and drives it to completion with run(). It then checks both
 * the returned row and the audit_logs table the fake keeps. The cases cover the row's fields,
 * redaction and changed_fields on an update, where old and new values go for each other action,
 * and that every failed write gives an empty optional instead of an exception.
 */
#include "accounts/audit_service.h"

#include <gtest/gtest.h>

#include "accounts/accounts_harness.h"

namespace brindle::accounts::testing {
namespace {

using Json = nlohmann::json;

class AuditServiceTest : public ::testing::Test {
 protected:
  AccountsHarness h;
};

// Only title differs between the two sets, so changed_fields is expected as ["title"]. token is
// equal on both sides yet is expected to be redacted in each.
TEST_F(AuditServiceTest, AnUpdateStoresRedactedValuesAndTheChangedFields) {
  h.sign_in();
  h.audit->set_user_agent("Mozilla/5.0 (X11; Linux x86_64) Brindle test");
  const Json old_values = {{"title", "Old"}, {"status", "todo"}, {"priority", "high"}, {"token", "abc"}};
  const Json new_values = {{"title", "New"}, {"status", "todo"}, {"priority", "high"}, {"token", "abc"}};
  const auto row = h.run(h.audit->log_update("task", "t-1", old_values, new_values));

  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)["user_id"], kUserId);
  EXPECT_EQ((*row)["action"], "update");
  EXPECT_EQ((*row)["entity_type"], "task");
  EXPECT_EQ((*row)["entity_id"], "t-1");
  EXPECT_EQ((*row)["changed_fields"], Json({"title"}));
  EXPECT_EQ((*row)["old_values"]["token"], "[REDACTED]");
  EXPECT_EQ((*row)["new_values"]["token"], "[REDACTED]");
  EXPECT_EQ((*row)["old_values"]["title"], "Old");
  // No address is passed anywhere here, so ip_address is expected to be null, while the user agent
  // set above is copied through as given.
  EXPECT_EQ((*row)["ip_address"], nullptr);
  EXPECT_EQ((*row)["user_agent"], "Mozilla/5.0 (X11; Linux x86_64) Brindle test");
  EXPECT_EQ((*row)["metadata"], Json::object());
  ASSERT_EQ(h.backend.tables["audit_logs"].size(), 1u);
  EXPECT_EQ(h.backend.tables["audit_logs"][0], *row) << "the stored row is what comes back";
}

TEST_F(AuditServiceTest, EachOperationWritesItsAction) {
  h.sign_in();
  const Json values = {{"title", "T"}, {"content", "C"}};
  ASSERT_TRUE(h.run(h.audit->log_create("note", "n-1", values, Json{{"source", "template"}})));
  ASSERT_TRUE(h.run(h.audit->log_delete("note", "n-1", values)));
  ASSERT_TRUE(h.run(h.audit->log_restore("note", "n-1", values)));
  ASSERT_TRUE(h.run(h.audit->log_export("note", "n-1", Json{{"format", "md"}})));
  ASSERT_TRUE(h.run(h.audit->log_share("note", "n-1")));

  const auto& rows = h.backend.tables["audit_logs"];
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0]["action"], "create");
  EXPECT_EQ(rows[0]["old_values"], nullptr);
  EXPECT_EQ(rows[0]["new_values"], values);
  EXPECT_EQ(rows[0]["metadata"], (Json{{"source", "template"}}));
  EXPECT_EQ(rows[1]["action"], "delete");
  EXPECT_EQ(rows[1]["old_values"], values);
  EXPECT_EQ(rows[1]["new_values"], nullptr);
  EXPECT_EQ(rows[2]["action"], "restore");
  EXPECT_EQ(rows[3]["action"], "export");
  EXPECT_EQ(rows[3]["metadata"]["format"], "md");
  // No export_timestamp is passed in, so the test only checks that the added value parses as ISO
  // 8601, not which time it holds.
  EXPECT_TRUE(parse_iso8601(rows[3]["metadata"]["export_timestamp"].get<std::string>()).has_value());
  EXPECT_EQ(rows[4]["action"], "share");
  for (const auto& r : rows) EXPECT_EQ(r["changed_fields"], Json::array());
}

// Three ways the write can fail, each expected to give an empty optional: no signed-in user, an
// unreachable backend, and a refused insert.
TEST_F(AuditServiceTest, NeverFails) {
  // Signed out: no user, and the backend refuses an entry without one.
  EXPECT_FALSE(h.run(h.audit->log_create("task", "t-1", Json{{"title", "x"}})).has_value());
  h.sign_in();
  h.backend.down = true;
  EXPECT_FALSE(h.run(h.audit->log_update("task", "t-1", Json{{"title", "a"}}, Json{{"title", "b"}})).has_value());
  h.backend.down = false;
  h.backend.refused_tables.insert("audit_logs");
  EXPECT_FALSE(h.run(h.audit->log_delete("task", "t-1", Json{{"title", "a"}})).has_value());
  EXPECT_TRUE(h.backend.tables["audit_logs"].empty());
  // Detached: returns at once, finishes quietly.
  h.audit->fire(h.audit->log_create("task", "t-2", Json{{"title", "y"}}));
  // fire hands the coroutine to the io_context. poll runs whatever is ready without blocking, and
  // no exception may escape from it.
  EXPECT_NO_THROW(h.io.poll());
}

}  // namespace
}  // namespace brindle::accounts::testing
