// Expansion checked against an independent RFC 5545 reader (python-dateutil's rrule, which shares
// no code with libical): for each rule of the table, both must give the same instants.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "planning/recurrence.h"

namespace brindle::planning {
namespace {

using Json = nlohmann::json;

// One rule to expand. what labels failures; zone is the IANA time zone whose wall time the rule
// keeps; rule holds a DTSTART line and an RRULE line separated by \n; from and to bound the
// window, in UTC ISO 8601.
struct Case {
  const char* what;
  const char* zone;
  const char* rule;
  const char* from;
  const char* to;
};

// Start instants are UTC, as stored; the comment gives the local wall time the rule keeps.
const Case kCases[] = {
    // Weeks start on Monday: Sunday 22 March is in the week of Tuesday 17 March.
    {"every 2 weeks on Sunday from a Tuesday", "Europe/Paris",
     "DTSTART:20260317T080000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU", "2026-03-01T00:00:00Z", "2026-07-01T00:00:00Z"},
    {"every 2 weeks on Sunday from a Monday", "UTC", "DTSTART:20260316T090000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU",
     "2026-03-01T00:00:00Z", "2026-06-01T00:00:00Z"},
    {"every 2 weeks on Sunday from a Sunday", "UTC", "DTSTART:20260315T090000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU",
     "2026-03-01T00:00:00Z", "2026-06-01T00:00:00Z"},
    {"every 2 weeks on Wednesday and Sunday from a Tuesday", "Europe/Paris",
     "DTSTART:20260317T080000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=WE,SU", "2026-03-01T00:00:00Z", "2026-07-01T00:00:00Z"},
    {"every 3 weeks on Sunday and Monday from a Wednesday, 18:00 in New York across both changes",
     "America/New_York", "DTSTART:20260225T230000Z\nRRULE:FREQ=WEEKLY;INTERVAL=3;BYDAY=MO,SU",
     "2026-02-01T00:00:00Z", "2026-12-31T00:00:00Z"},
    {"every 2 weeks on Saturday and Sunday, count", "Australia/Sydney",
     "DTSTART:20260325T220000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SA,SU;COUNT=9", "2026-01-01T00:00:00Z",
     "2027-01-01T00:00:00Z"},
    {"every 4 weeks on Sunday from a Monday, count", "Australia/Sydney",
     "DTSTART:20260914T233000Z\nRRULE:FREQ=WEEKLY;INTERVAL=4;BYDAY=SU;COUNT=5", "2026-01-01T00:00:00Z",
     "2027-06-01T00:00:00Z"},
    {"week starting on Sunday named by the rule", "UTC",
     "DTSTART:20260317T090000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=SU;WKST=SU", "2026-03-01T00:00:00Z",
     "2026-06-01T00:00:00Z"},
    {"week starting on Sunday, Tuesday and Saturday from a Sunday", "UTC",
     "DTSTART:20260315T090000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SA;WKST=SU", "2026-03-01T00:00:00Z",
     "2026-06-01T00:00:00Z"},
    {"week starting on Wednesday", "UTC", "DTSTART:20260317T090000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;WKST=WE",
     "2026-03-01T00:00:00Z", "2026-06-01T00:00:00Z"},
    {"every day of the week, count", "UTC",
     "DTSTART:20260318T090000Z\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=SU,MO,TU,WE,TH,FR,SA;COUNT=10",
     "2026-03-01T00:00:00Z", "2026-06-01T00:00:00Z"},
    {"every 2 weeks without days, from a Sunday", "Europe/Paris",
     "DTSTART:20260315T080000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2", "2026-03-01T00:00:00Z", "2026-06-01T00:00:00Z"},
    {"Monday 00:30 in Paris (Sunday in UTC), every 2 weeks on Monday and Sunday", "Europe/Paris",
     "DTSTART:20260315T233000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,SU", "2026-03-01T00:00:00Z",
     "2026-06-01T00:00:00Z"},
    {"every 2 weeks on Friday and Sunday until a day", "America/Los_Angeles",
     "DTSTART:20261020T160000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=FR,SU;UNTIL=20261215T075959Z",
     "2026-10-01T00:00:00Z", "2027-02-01T00:00:00Z"},
    // 02:30 does not exist in New York on 8 March: that day's occurrence moves past the gap.
    {"every day at 02:30 across the spring change, count", "America/New_York",
     "DTSTART:20260305T073000Z\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT=8", "2026-03-01T00:00:00Z", "2026-04-01T00:00:00Z"},
    // 02:30 happens twice in Paris on 25 October: the first one counts.
    {"every day at 02:30 across the autumn change, count", "Europe/Paris",
     "DTSTART:20261022T003000Z\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT=6", "2026-10-01T00:00:00Z", "2026-11-01T00:00:00Z"},
    {"every 3 days until, across the autumn change", "Europe/Paris",
     "DTSTART:20261020T070000Z\nRRULE:FREQ=DAILY;INTERVAL=3;UNTIL=20261110T225959Z", "2026-10-01T00:00:00Z",
     "2026-12-01T00:00:00Z"},
    {"every day, a range in the middle of a count", "UTC", "DTSTART:20260101T090000Z\nRRULE:FREQ=DAILY;COUNT=10",
     "2026-01-05T00:00:00Z", "2026-02-01T00:00:00Z"},
    {"monthly on the 31st", "Europe/Paris", "DTSTART:20260131T080000Z\nRRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=31",
     "2026-01-01T00:00:00Z", "2027-03-01T00:00:00Z"},
    {"monthly on the 30th", "America/New_York", "DTSTART:20260130T140000Z\nRRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=30",
     "2026-01-01T00:00:00Z", "2027-03-01T00:00:00Z"},
    {"monthly on the 29th across a leap February", "UTC",
     "DTSTART:20271229T090000Z\nRRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=29", "2027-12-01T00:00:00Z",
     "2029-04-01T00:00:00Z"},
    {"every 2 months on the 31st, count", "UTC",
     "DTSTART:20260131T090000Z\nRRULE:FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=31;COUNT=6", "2026-01-01T00:00:00Z",
     "2029-01-01T00:00:00Z"},
    {"every 2 months on the 10th from the 20th", "UTC",
     "DTSTART:20260320T090000Z\nRRULE:FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=10", "2026-03-01T00:00:00Z",
     "2027-01-01T00:00:00Z"},
    {"monthly without a day, from the 31st", "Europe/Paris", "DTSTART:20260131T080000Z\nRRULE:FREQ=MONTHLY",
     "2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z"},
    {"yearly from 29 February", "UTC", "DTSTART:20280229T090000Z\nRRULE:FREQ=YEARLY;INTERVAL=1",
     "2028-01-01T00:00:00Z", "2041-01-01T00:00:00Z"},
    {"every 2 years until", "Australia/Sydney",
     "DTSTART:20260405T230000Z\nRRULE:FREQ=YEARLY;INTERVAL=2;UNTIL=20320501T135959Z", "2026-01-01T00:00:00Z",
     "2040-01-01T00:00:00Z"},
};

// The reference's answer for every case, in order.
Json reference_expansion(const Json& cases) {
  // The process id in the file name keeps concurrent test processes from writing to the same file.
  const auto input = std::filesystem::temp_directory_path() / ("brindle-rrule-cases-" + std::to_string(::getpid()) + ".json");
  // The temporary stream is flushed and closed at the end of this statement, before the reader
  // opens the file.
  std::ofstream(input) << cases.dump();
  // Each path is wrapped in single quotes for the shell, and 2>&1 sends the reader's errors into
  // the captured output so the failure message can show them.
  const std::string command =
      std::string("'") + BRINDLE_PYTHON3 + "' '" + BRINDLE_RFC5545_REFERENCE + "' '" + input.string() + "' 2>&1";
  // The pclose deleter closes the pipe on any early exit; popen may return null, which the loop
  // and the status check below both handle.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  std::string out;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  // release hands the pipe to an explicit pclose so its exit status can be read, and it keeps the
  // deleter from closing the pipe a second time; a failed popen counts as status -1.
  const int status = pipe ? ::pclose(pipe.release()) : -1;
  // The input file is removed whether the reader succeeded or not.
  std::filesystem::remove(input);
  // ADD_FAILURE records the failure without stopping; the null returned then makes the caller's
  // is_array assertion end the test.
  if (status != 0) {
    ADD_FAILURE() << "the reference reader failed (python3-dateutil is installed by scripts/setup):\n" << out;
    return nullptr;
  }
  // Output that is not valid JSON throws here.
  return Json::parse(out);
}

TEST(RecurrenceReference, ExpansionMatchesAnIndependentReader) {
  Json cases = Json::array();
  // Each case goes to the reader as an object, with a limit of 100 instants.
  for (const auto& c : kCases) cases.push_back({{"zone", c.zone}, {"rule", c.rule}, {"from", c.from}, {"to", c.to}, {"limit", 100}});
  const Json expected = reference_expansion(cases);
  ASSERT_TRUE(expected.is_array());
  // The reader answers with one list per case, in the order the cases were sent, so index i pairs
  // each case with its answer.
  ASSERT_EQ(expected.size(), std::size(kCases));
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    // Labels every failure in this iteration with the case's description, zone and rule.
    SCOPED_TRACE(std::string(c.what) + " (" + c.zone + ")\n" + c.rule);
    const auto zone = TimeZone::named(c.zone);
    // An unknown zone name gives no value and stops the test here, rather than expanding the rule
    // in a wrong zone.
    ASSERT_TRUE(zone.has_value());
    std::vector<std::string> ours;
    // Both sides are compared as ISO 8601 text: each of our instants is formatted back, so the
    // reader's output must use the same form.
    for (const auto& m : expand_rrule(c.rule, *parse_iso8601(c.from), *parse_iso8601(c.to), *zone)) ours.push_back(format_iso8601(m));
    // Guards against both sides matching while empty: every window in the table must hold at least
    // one occurrence.
    EXPECT_FALSE(ours.empty());
    // Comparing the whole vectors checks the count, the order and each instant, including the
    // cases across clock changes and short months.
    EXPECT_EQ(ours, expected[i].get<std::vector<std::string>>());
  }
}

}  // namespace
}  // namespace brindle::planning
