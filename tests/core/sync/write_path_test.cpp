// Shaping of local records for the backend, and the web view's online state.
#include <gtest/gtest.h>

#include "store/platform.h"
#include "store/write_path.h"

namespace brindle::store {
namespace {

using Json = nlohmann::json;

// One row of the table below: a label that SCOPED_TRACE prints when a check fails, the local
// record as stored, and the record prepare_for_supabase must return for it.
struct ShapeCase {
  const char* name;
  Json record;
  Json expected;
};

TEST(PrepareForSupabase, ShapesEachKindOfField) {
  // Only top-level moment fields are rewritten. For example, 10:00:00.123456+01:00 becomes
  // 09:00:00.123Z: the offset is taken off and the fraction is cut to three digits. A value of
  // 00:30:00+02 with a space separator moves back to 22:30Z on the previous day. Moments inside
  // the subtasks list or the meta object come back untouched. A title that merely looks like a
  // date is kept, and so is a moment field whose text does not parse.
  const ShapeCase cases[] = {
      {"synced dropped, whatever its value",
       {{"id", "a"}, {"synced", false}},
       {{"id", "a"}}},
      {"synced true dropped too",
       {{"id", "a"}, {"synced", true}},
       {{"id", "a"}}},
      {"moment already in the wire form kept",
       {{"created_at", "2026-03-15T09:00:00.000Z"}},
       {{"created_at", "2026-03-15T09:00:00.000Z"}}},
      {"moment with offset and microseconds normalised to UTC ms + Z",
       {{"updated_at", "2026-03-15T10:00:00.123456+01:00"}, {"due_date", "2026-03-16 00:30:00+02"}},
       {{"updated_at", "2026-03-15T09:00:00.123Z"}, {"due_date", "2026-03-15T22:30:00.000Z"}}},
      {"moment without fraction gets milliseconds",
       {{"deleted_at", "2026-03-15T09:00:00Z"}, {"start_time", "2026-03-15T09:00:00+00:00"}},
       {{"deleted_at", "2026-03-15T09:00:00.000Z"}, {"start_time", "2026-03-15T09:00:00.000Z"}}},
      {"absent (null) value sent as null",
       {{"description", nullptr}, {"completed_at", nullptr}},
       {{"description", nullptr}, {"completed_at", nullptr}}},
      {"nested list and object unchanged, moments inside them too",
       {{"subtasks", Json::array({{{"title", "x"}, {"created_at", "2026-03-15T10:00:00+01:00"}}})},
        {"meta", {{"updated_at", "2026-03-15T10:00:00+01:00"}}}},
       {{"subtasks", Json::array({{{"title", "x"}, {"created_at", "2026-03-15T10:00:00+01:00"}}})},
        {"meta", {{"updated_at", "2026-03-15T10:00:00+01:00"}}}}},
      {"text, numbers, booleans, version and unknown fields kept",
       {{"title", "2026-03-15"}, {"version", 3}, {"estimated_hours", 1.5}, {"ai_generated", true}, {"x_unknown", "y"}},
       {{"title", "2026-03-15"}, {"version", 3}, {"estimated_hours", 1.5}, {"ai_generated", true}, {"x_unknown", "y"}}},
      {"moment field holding text that is no moment kept as it is",
       {{"created_at", "yesterday"}},
       {{"created_at", "yesterday"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy taken before the call, so the second check can show the function works on its own
    // copy and leaves the caller's record alone.
    const Json before = c.record;
    EXPECT_EQ(prepare_for_supabase(c.record), c.expected);
    EXPECT_EQ(c.record, before) << "the input must not change";
  }
}

// prepare_for_supabase is the two helpers combined. Each helper is checked alone:
// remove_local_fields drops synced but keeps the offset moment as written, and serialize_dates
// normalises the moment but keeps synced.
TEST(PrepareForSupabase, HelpersDoOneStepEach) {
  const Json record = {{"synced", false}, {"created_at", "2026-03-15T10:00:00+01:00"}};
  EXPECT_EQ(remove_local_fields(record), (Json{{"created_at", "2026-03-15T10:00:00+01:00"}}));
  EXPECT_EQ(serialize_dates(record), (Json{{"synced", false}, {"created_at", "2026-03-15T09:00:00.000Z"}}));
}

TEST(OnlineState, FollowsWhatThePageReports) {
  // A new OnlineState reports online before anything has been set. After that it returns whatever
  // the last set_online call gave it.
  OnlineState s;
  EXPECT_TRUE(s.is_online());
  s.set_online(false);
  EXPECT_FALSE(s.is_online());
  s.set_online(true);
  EXPECT_TRUE(s.is_online());
}

TEST(Platform, OriginsAndTimingTable) {
  // The platform follows the scheme of the origin: http and https count as web, file as static,
  // and the custom scheme as desktop.
  EXPECT_EQ(platform_of_origin("http://127.0.0.1:1420"), "web");
  EXPECT_EQ(platform_of_origin("https://brindle.example"), "web");
  EXPECT_EQ(platform_of_origin("file://"), "static");
  EXPECT_EQ(platform_of_origin("brindle://localhost"), "desktop");

  const Json web = {{"loginWaitMs", 2000}, {"loginAttempts", 20}, {"loginDelayBeforeRedirect", 0},
                    {"dashboardGracePeriodMs", 10000}, {"dashboardInitialChecks", 3},
                    {"dashboardCheckIntervalMs", 200}, {"storeFetchDelayMs", 0}};
  const Json desktop = {{"loginWaitMs", 5000}, {"loginAttempts", 50}, {"loginDelayBeforeRedirect", 500},
                        {"dashboardGracePeriodMs", 20000}, {"dashboardInitialChecks", 10},
                        {"dashboardCheckIntervalMs", 200}, {"storeFetchDelayMs", 1000}};
  // The web table waits less and tries fewer times than the desktop one: 2000 ms and 20 attempts
  // against 5000 ms and 50. It also has no delay before the redirect or the store fetch.
  EXPECT_EQ(auth_timeouts("web"), web);
  EXPECT_EQ(auth_timeouts("desktop"), desktop);
  // A static origin gets the desktop timings, not the web ones.
  EXPECT_EQ(auth_timeouts("static"), desktop);
}

}  // namespace
}  // namespace brindle::store
