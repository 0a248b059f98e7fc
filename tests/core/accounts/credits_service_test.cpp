/*
 * Tests the AI credit reader. load is run through the harness against rows placed in the fake
 * profiles table. Its JSON answer is compared with a credit count and a hasCustomKey flag. The
 * cases also cover the profile created for a user who has none, a refused creation, a signed-out
 * caller and an unreachable backend.
 */
#include "accounts/credits_service.h"

#include <gtest/gtest.h>

#include "accounts/accounts_harness.h"
#include "bridge/error.h"

namespace brindle::accounts::testing {
namespace {

using Json = nlohmann::json;

class CreditsServiceTest : public ::testing::Test {
 protected:
  AccountsHarness h;
  // The second constructor argument is an empty lambda; none of these tests checks whether it is
  // called.
  CreditsService credits{*h.client, [] {}};
};

TEST_F(CreditsServiceTest, ReadsTheCountAndOnlyWhetherAKeyIsStored) {
  struct Case {
    Json row;
    Json expected;
  };
  // hasCustomKey is expected to be true only for a non-empty stored key, so null and "" both read
  // as false. A row without ai_credits reads as 0 credits.
  const Case cases[] = {
      {{{"ai_credits", 4}, {"custom_api_key", nullptr}}, {{"credits", 4}, {"hasCustomKey", false}}},
      {{{"ai_credits", 0}, {"custom_api_key", ""}}, {{"credits", 0}, {"hasCustomKey", false}}},
      {{{"ai_credits", 1}, {"custom_api_key", "********"}}, {{"credits", 1}, {"hasCustomKey", true}}},
      {{{"custom_api_key", nullptr}}, {{"credits", 0}, {"hasCustomKey", false}}},
  };
  h.sign_in();
  for (const auto& c : cases) {
    Json row = c.row;
    row["id"] = kUserId;
    // The whole table is replaced on each pass, so exactly one row for the signed-in user is
    // present.
    h.backend.tables["profiles"] = {row};
    EXPECT_EQ(h.run(credits.load()), c.expected) << row.dump();
  }
}

TEST_F(CreditsServiceTest, AUserWithoutAProfileGetsOneWithTenCredits) {
  h.sign_in();
  EXPECT_EQ(h.run(credits.load()), (Json{{"credits", 10}, {"hasCustomKey", false}}));
  ASSERT_EQ(h.backend.tables["profiles"].size(), 1u);
  const Json row = h.profile();
  EXPECT_EQ(row["id"], kUserId);
  EXPECT_EQ(row["email"], kEmail);
  EXPECT_EQ(row["preferences"], Json::object());
}

TEST_F(CreditsServiceTest, ARefusedProfileInsertShowsNoCredits) {
  h.sign_in();
  h.backend.refused_tables.insert("profiles");
  EXPECT_EQ(h.run(credits.load()), (Json{{"credits", 0}, {"hasCustomKey", false}}));
  EXPECT_TRUE(h.backend.tables["profiles"].empty());
}

TEST_F(CreditsServiceTest, SignedOutReadsNothingAndAnUnreachableBackendIsAnError) {
  // Without sign_in there is no session, so load gives null and no request reaches profiles.
  EXPECT_EQ(h.run(credits.load()), nullptr);
  EXPECT_EQ(h.backend.count("/rest/v1/profiles"), 0u);

  h.sign_in();
  h.backend.tables["profiles"] = {Json{{"id", kUserId}, {"ai_credits", 3}}};
  h.backend.down = true;
  // With the backend down, load throws Error instead of falling back to creating a profile.
  EXPECT_THROW(h.run(credits.load()), Error);
  // No profile was invented for a read that simply did not get through.
  for (const auto& request : h.backend.requests) EXPECT_NE(request.method, "POST") << request.url;
  EXPECT_EQ(h.backend.tables["profiles"].size(), 1u);
}

}  // namespace
}  // namespace brindle::accounts::testing
