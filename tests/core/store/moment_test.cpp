/*
 * Checks the conversion between ISO 8601 text and milliseconds since the Unix epoch in both
 * directions, plus a format-then-parse round trip. Expected values are computed independently
 * through std::chrono calendar types in ms_of. They are never taken from the code under test.
 * Accepted texts carry their expected instant, and refused texts carry nullopt.
 */
#include "store/moment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindle {
namespace {

using namespace std::chrono;

// Counts whole days from sys_days, adds the time of day, and divides by one millisecond to get an
// integer count. For example, 1970-01-01 with no time gives 0, and 2026-03-15 09:00 gives that
// day's midnight plus 32,400,000.
constexpr std::int64_t ms_of(year_month_day d, int h = 0, int m = 0, int s = 0, int ms = 0) {
  return (sys_days{d}.time_since_epoch() + hours{h} + minutes{m} + seconds{s} + milliseconds{ms}) / milliseconds{1};
}

struct ParseCase {
  std::string text;
  // nullopt marks a text that parse_iso8601 must refuse.
  std::optional<std::int64_t> ms;
};

TEST(Moment, ParsesWhatPostgresAndJavaScriptWriteAndRefusesTheRest) {
  // Builds a year_month_day, so invalid dates can be caught at compile time.
  constexpr auto day = 2026y / March / 15;
  const std::vector<ParseCase> cases = {
      {"2026-03-15T09:00:00.000Z", ms_of(day, 9)},
      {"2026-03-15T09:00:00Z", ms_of(day, 9)},
      {"2026-03-15T09:00Z", ms_of(day, 9)},
      {"2026-03-15t09:00:00.000z", ms_of(day, 9)},
      {"2026-03-15T09:00:00.123456+00:00", ms_of(day, 9, 0, 0, 123)},  // PostgREST, cut to ms
      {"2026-03-15T09:00:00.1239Z", ms_of(day, 9, 0, 0, 123)},
      {"2026-03-15T09:00:00.5Z", ms_of(day, 9, 0, 0, 500)},
      {"2026-03-15 11:00:00.5+02", ms_of(day, 9, 0, 0, 500)},  // PostgreSQL text output
      {"2026-03-15T10:00:00+0100", ms_of(day, 9)},
      {"2026-03-15T04:30:00-04:30", ms_of(day, 9)},
      {"2026-03-15T01:00:00+02:00", ms_of(2026y / March / 14, 23)},  // offset crosses midnight
      {"2026-03-15", ms_of(day)},
      {"2024-02-29T12:00:00Z", ms_of(2024y / February / 29, 12)},
      {"1969-12-31T23:59:59.999Z", -1},
      {"1970-01-01T00:00:00.000Z", 0},
      {"+275760-09-13T00:00:00.000Z", 8'640'000'000'000'000},
      {"-000001-01-01T00:00:00.000Z", ms_of(year{-1} / January / 1)},
      // Refused.
      {"", std::nullopt},
      {"banana", std::nullopt},
      {"2026-03-15T09:00:00", std::nullopt},  // no zone: its instant would be a guess
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-3-15", std::nullopt},
      {"2026-03-15T24:00:00Z", std::nullopt},
      {"2026-03-15T09:60:00Z", std::nullopt},
      {"2026-03-15T09:00:00.Z", std::nullopt},
      {"2026-03-15T09:00:00+25:00", std::nullopt},
      {"2026-03-15T09:00:00Zjunk", std::nullopt},
      {"2026-03-15T09:00:00.000Z ", std::nullopt},
      {"2026-03-15T", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    auto parsed = parse_iso8601(c.text);
    // For a refused case, only the failure is checked.
    if (!c.ms) {
      EXPECT_FALSE(parsed) << c.text;
    } else {
      // ASSERT stops the test before the dereference below if an accepted text fails to parse.
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(to_epoch_ms(*parsed), *c.ms) << c.text;
    }
  }
}

TEST(Moment, FormatsAlwaysWithMillisecondsAndZ) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {ms_of(2026y / March / 15, 9, 5, 7, 42), "2026-03-15T09:05:07.042Z"},
      {ms_of(2024y / February / 29, 23, 59, 59, 999), "2024-02-29T23:59:59.999Z"},
      {8'640'000'000'000'000, "+275760-09-13T00:00:00.000Z"},
      {ms_of(year{-1} / January / 1), "-000001-01-01T00:00:00.000Z"},
  };
  // An exact text match also checks that ".000" is written for whole seconds, and that -1 ms falls
  // on the previous day as 23:59:59.999.
  for (const auto& [ms, text] : cases) EXPECT_EQ(format_iso8601(from_epoch_ms(ms)), text) << ms;
}

TEST(Moment, FormatThenParseGivesTheSameMoment) {
  // Steps of a prime number of ms, over several centuries either side of 1970.
  for (std::int64_t ms = -10'000'000'000'000; ms < 10'000'000'000'000; ms += 7'777'777'777) {
    // About 2,570 steps of a little over 90 days each. Because the step is not a multiple of 1000,
    // the millisecond digits also vary. ASSERT stops at the first mismatch so that one fault is
    // reported once.
    auto back = parse_iso8601(format_iso8601(from_epoch_ms(ms)));
    ASSERT_TRUE(back) << ms;
    ASSERT_EQ(to_epoch_ms(*back), ms);
  }
}

}  // namespace
}  // namespace brindle
