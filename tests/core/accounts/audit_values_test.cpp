/*
 * Tests the two pure helpers behind audit rows. redact replaces the values of five sensitive keys
 * whatever their type and leaves the other keys alone. changed_fields is run over a parameter
 * table in which each row gives optional old and new values, an optional caller list and the
 * expected field names in order.
 */
#include "accounts/audit_values.h"

#include <gtest/gtest.h>

namespace brindle::accounts {
namespace {

using Json = nlohmann::json;
using Fields = std::vector<std::string>;

TEST(AuditRedaction, HidesTheFiveKeysAndKeepsTheRest) {
  const Json values = {{"title", "Plan"}, {"password", "hunter2"}, {"api_key", "sk-1"}, {"secret", {{"a", 1}}},
                       {"token", nullptr}, {"credit_card", 4111111111111111}, {"status", "todo"}};
  const Json out = redact(values);
  for (const char* key : {"password", "api_key", "secret", "token", "credit_card"}) EXPECT_EQ(out[key], "[REDACTED]") << key;
  EXPECT_EQ(out["title"], "Plan");
  EXPECT_EQ(out["status"], "todo");
  // values is read back after the call to confirm that redact built its result without changing
  // the input.
  EXPECT_EQ(values["password"], "hunter2") << "the caller's values are not touched";
  EXPECT_FALSE(redact(Json{{"title", "x"}}).contains("token")) << "an absent key is not added";
  EXPECT_EQ(redact(nullptr), nullptr);
}

// One table row: std::nullopt for old_values stands for a creation and for new_values a deletion;
// given, when set, replaces the comparison outright.
struct ChangedCase {
  const char* what;
  std::optional<Json> old_values;
  std::optional<Json> new_values;
  std::optional<Fields> given;
  Fields expected;
};

class ChangedFieldsTable : public ::testing::TestWithParam<ChangedCase> {};

TEST_P(ChangedFieldsTable, ListsWhatChanged) {
  const ChangedCase& c = GetParam();
  EXPECT_EQ(changed_fields(c.old_values, c.new_values, c.given), c.expected) << c.what;
}

// The second case fixes the order: keys found only in the new values come before keys found only
// in the old ones, so template_type precedes content. The third shows values compare as JSON, so
// the number 1 and the string "1" differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedFieldsTable,
    ::testing::Values(
        ChangedCase{"a task's title only",
                    Json{{"title", "Old"}, {"status", "todo"}, {"priority", "high"}},
                    Json{{"title", "New"}, {"status", "todo"}, {"priority", "high"}}, std::nullopt, {"title"}},
        ChangedCase{"a key the old values lack, then a key the new ones dropped",
                    Json{{"title", "Same"}, {"content", "x"}}, Json{{"title", "Same"}, {"template_type", "blank"}},
                    std::nullopt, {"template_type", "content"}},
        ChangedCase{"compared as JSON text: 1 and \"1\" differ", Json{{"n", 1}}, Json{{"n", "1"}}, std::nullopt, {"n"}},
        ChangedCase{"nested values compare whole", Json{{"tags", {"a", "b"}}}, Json{{"tags", {"a", "b"}}}, std::nullopt, {}},
        ChangedCase{"the caller's list wins", Json{{"a", 1}}, Json{{"a", 2}}, Fields{"status"}, {"status"}},
        ChangedCase{"a creation has no old values", std::nullopt, Json{{"title", "New"}}, std::nullopt, {}},
        ChangedCase{"a deletion has no new values", Json{{"title", "Old"}}, std::nullopt, std::nullopt, {}}));

}  // namespace
}  // namespace brindle::accounts
