// Recurrence patterns, their stored text, expansion and descriptions, in the user's time zone.
#include <gtest/gtest.h>

#include "brindle_config.h"
#include "bridge/core_runtime.h"
#include "planning/recurrence.h"
#include "planning/recurrence_commands.h"

namespace brindle::planning {
namespace {

namespace chr = std::chrono;
using Json = nlohmann::json;

// The string must be a valid ISO 8601 instant, because the parsed optional is dereferenced without
// a check; every caller in this file passes a literal.
Moment at(const char* iso) { return *parse_iso8601(iso); }
// Turns instants into their formatted text, so that a failing comparison prints readable times.
// The format always carries milliseconds, as in "2026-02-01T09:00:00.000Z".
std::vector<std::string> iso(const std::vector<Moment>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(format_iso8601(m));
  return out;
}
// Like at(), this dereferences without a check, so callers pass only zone names that the system is
// known to have.
TimeZone zone(const char* name) { return *TimeZone::named(name); }
chr::year_month_day day(int y, unsigned m, unsigned d) { return chr::year{y} / chr::month{m} / chr::day{d}; }

// Sets only the frequency and the interval and leaves every other field default-constructed. The
// cases then add weekdays, monthday, count or until as they need.
RecurrencePattern pattern(Frequency f, int interval = 1) {
  RecurrencePattern p;
  p.frequency = f;
  p.interval = interval;
  return p;
}

// Each case is checked three ways: it is written as text for a fixed Monday start, read back into
// a pattern, and described in French and English.
TEST(Recurrence, PatternsTextsAndDescriptions) {
  struct Case {
    const char* name;
    RecurrencePattern pattern;
    const char* rrule;             // the RRULE line written for a start on Monday 2026-03-16 08:00Z
    RecurrencePattern read_back;   // with what RFC 5545 fills in from DTSTART
    const char* french;
    const char* english;
  };
  // Takes the pattern by value, so the const base patterns below never change. That lets a
  // read_back be derived from a base with one field added or removed.
  auto with = [](RecurrencePattern p, auto change) {
    change(p);
    return p;
  };
  const auto daily = pattern(Frequency::kDaily);
  const auto weekly_mo_we_10 = with(pattern(Frequency::kWeekly), [](auto& p) {
    p.weekdays = {1, 3};
    p.count = 10;
  });
  const auto every_2_months_1st = with(pattern(Frequency::kMonthly, 2), [](auto& p) { p.monthday = 1; });
  const auto monthly_21 = with(pattern(Frequency::kMonthly), [](auto& p) { p.monthday = 21; });
  const auto every_3_days_until = with(pattern(Frequency::kDaily, 3), [](auto& p) { p.until = day(2026, 4, 15); });
  // Has both count and until set. The expected text keeps only COUNT=4, and the expected read_back
  // has until cleared.
  const auto count_wins = with(pattern(Frequency::kDaily), [](auto& p) {
    p.count = 4;
    p.until = day(2026, 4, 15);
  });
  // Reading the rule back fills monthday with 16, which is the day of the DTSTART on 2026-03-16.
  const auto yearly = pattern(Frequency::kYearly);
  // Reading the rule back fills weekdays with {1}, because the DTSTART falls on a Monday and
  // Sunday is 0.
  const auto weekly_bare = pattern(Frequency::kWeekly, 2);
  const Case cases[] = {
      {"daily", daily, "RRULE:FREQ=DAILY;INTERVAL=1", daily, "Quotidien", "Daily"},
      {"weekly with days and count", weekly_mo_we_10, "RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE;COUNT=10",
       weekly_mo_we_10, "Hebdomadaire le Lun, Mer, 10 fois", "Weekly on Mon, Wed, 10 times"},
      {"monthly by day, interval", every_2_months_1st, "RRULE:FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=1", every_2_months_1st,
       "Tous les 2 mois le 1er", "Every 2 months on the 1st"},
      {"monthly on the 21st", monthly_21, "RRULE:FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=21", monthly_21, "Mensuel le 21",
       "Monthly on the 21th"},
      {"until", every_3_days_until, "RRULE:FREQ=DAILY;INTERVAL=3;UNTIL=20260415T235959Z", every_3_days_until,
       "Tous les 3 jours, jusqu'au 15/04/2026", "Every 3 days, until 4/15/2026"},
      {"count wins over until", count_wins, "RRULE:FREQ=DAILY;INTERVAL=1;COUNT=4",
       with(count_wins, [](auto& p) { p.until.reset(); }), "Quotidien, 4 fois", "Daily, 4 times"},
      {"yearly", yearly, "RRULE:FREQ=YEARLY;INTERVAL=1", with(yearly, [](auto& p) { p.monthday = 16; }), "Annuel",
       "Yearly"},
      {"weekly without days", weekly_bare, "RRULE:FREQ=WEEKLY;INTERVAL=2",
       with(weekly_bare, [](auto& p) { p.weekdays = {1}; }), "Tous les 2 semaines", "Every 2 weeks"},
  };
  const auto utc = TimeZone::utc();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The start carries .250 seconds, but the expected DTSTART is 20260316T080000Z. The written
    // text keeps whole seconds only.
    const std::string text = pattern_to_rrule(c.pattern, at("2026-03-16T08:00:00.250Z"), utc);
    EXPECT_EQ(text, std::string("DTSTART:20260316T080000Z\n") + c.rrule);
    const auto back = rrule_to_pattern(text, utc);
    ASSERT_TRUE(back.has_value());
    // The comparison is with read_back and not with pattern, because reading the text fills fields
    // in from DTSTART.
    EXPECT_EQ(*back, c.read_back);
    // Descriptions use the pattern as it was given, not as it was read back. So the yearly case
    // reads "Annuel", with no day.
    EXPECT_EQ(describe(c.pattern, Language::kFrench), c.french);
    EXPECT_EQ(describe(c.pattern, Language::kEnglish), c.english);
  }
  // A rule read back is described with what was filled in.
  EXPECT_EQ(describe_rule("DTSTART:20260316T080000Z\nRRULE:FREQ=WEEKLY", utc, Language::kFrench), "Hebdomadaire le Lun");
}

// Each text is broken in a different way: an unknown FREQ, INTERVAL=0 with no DTSTART, a dashed
// DTSTART, an unknown BYDAY, a DTSTART with no RRULE, free text, an empty string and a non-numeric
// COUNT. All three entry points must agree that each one is unreadable.
TEST(Recurrence, UnreadableRules) {
  const auto utc = TimeZone::utc();
  for (const char* text : {"DTSTART:20260316T080000Z\nRRULE:FREQ=SOMETIMES", "RRULE:FREQ=DAILY;INTERVAL=0",
                           "DTSTART:2026-03-16\nRRULE:FREQ=DAILY", "DTSTART:20260316T080000Z\nRRULE:FREQ=DAILY;BYDAY=XX",
                           "DTSTART:20260316T080000Z", "not a rule", "", "RRULE:FREQ=DAILY;COUNT=abc"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(rrule_to_pattern(text, utc).has_value());
    // The window spans a whole year, so an empty result comes from the text and not from the
    // range.
    EXPECT_TRUE(expand_rrule(text, at("2026-01-01T00:00:00Z"), at("2027-01-01T00:00:00Z"), utc).empty());
    EXPECT_EQ(describe_rule(text, utc, Language::kFrench), "Récurrence invalide");
    EXPECT_EQ(describe_rule(text, utc, Language::kEnglish), "Invalid recurrence");
  }
  // A pattern out of its ranges is described as invalid too.
  auto bad = pattern(Frequency::kWeekly);
  // Weekdays run from 0 (Sunday) to 6, so 7 is out of range. describe() refuses the pattern, even
  // though it was never parsed from text.
  bad.weekdays = {7};
  EXPECT_EQ(describe(bad, Language::kFrench), "Récurrence invalide");
}

TEST(Recurrence, ExpansionIsCappedAndIncludesBothBounds) {
  const auto utc = TimeZone::utc();
  // Occurs every day at 09:00 UTC from 2026-01-01, with no end.
  const std::string daily = "DTSTART:20260101T090000Z\nRRULE:FREQ=DAILY;INTERVAL=1";

  // 400 days of a daily rule: the first 100, in order.
  const auto capped = expand_rrule(daily, at("2026-01-01T00:00:00Z"), at("2027-02-05T00:00:00Z"), utc);
  // The default cap is 100. The first occurrence is Jan 1, and the 100th is Jan 1 plus 99 days: 31
  // + 28 + 31 days bring it to Apr 1, and 9 more bring it to Apr 10.
  ASSERT_EQ(capped.size(), 100u);
  EXPECT_EQ(format_iso8601(capped.front()), "2026-01-01T09:00:00.000Z");
  EXPECT_EQ(format_iso8601(capped.back()), "2026-04-10T09:00:00.000Z");
  EXPECT_TRUE(std::is_sorted(capped.begin(), capped.end()));
  // The optional fifth argument lowers the cap, here to 3.
  EXPECT_EQ(expand_rrule(daily, at("2026-01-01T00:00:00Z"), at("2027-02-05T00:00:00Z"), utc, 3).size(), 3u);

  // Bounds that fall exactly on occurrences keep both of them.
  EXPECT_EQ(iso(expand_rrule(daily, at("2026-02-01T09:00:00Z"), at("2026-02-03T09:00:00Z"), utc)),
            (std::vector<std::string>{"2026-02-01T09:00:00.000Z", "2026-02-02T09:00:00.000Z", "2026-02-03T09:00:00.000Z"}));
  // A range whose end comes before its start gives an empty list, not an error.
  EXPECT_TRUE(expand_rrule(daily, at("2026-02-03T09:00:00Z"), at("2026-02-01T09:00:00Z"), utc).empty());

  // A count counts from DTSTART, not from the range.
  EXPECT_EQ(iso(expand_rrule("DTSTART:20260101T090000Z\nRRULE:FREQ=DAILY;INTERVAL=1;COUNT=5", at("2026-01-04T00:00:00Z"),
                             at("2026-12-31T00:00:00Z"), utc)),
            (std::vector<std::string>{"2026-01-04T09:00:00.000Z", "2026-01-05T09:00:00.000Z"}));

  // Monday and Wednesday from a Monday start: only Mondays and Wednesdays.
  auto mo_we = pattern(Frequency::kWeekly);
  // The start is Monday 2026-03-16, and 1 and 3 are Monday and Wednesday.
  mo_we.weekdays = {1, 3};
  const std::string text = pattern_to_rrule(mo_we, at("2026-03-16T08:00:00Z"), utc);
  EXPECT_NE(text.find("BYDAY=MO,WE"), std::string::npos);
  const auto days = expand_rrule(text, at("2026-03-16T00:00:00Z"), at("2026-04-30T00:00:00Z"), utc);
  // The window ends Apr 30 at 00:00. It holds seven Mondays (Mar 16 to Apr 27) and seven
  // Wednesdays (Mar 18 to Apr 29), which makes 14.
  ASSERT_EQ(days.size(), 14u);
  for (const auto& d : days) {
    // This is the weekday of the UTC day. It matches the local one here, since every occurrence is
    // at 08:00Z. c_encoding gives 0 for Sunday.
    const unsigned wd = chr::weekday{chr::floor<chr::days>(d)}.c_encoding();
    EXPECT_TRUE(wd == 1 || wd == 3) << format_iso8601(d);
  }
}

// The end date covers its whole local day, whatever the zone's offset.
TEST(Recurrence, EndDateIncludesItsWholeLocalDay) {
  struct Case {
    const char* zone;
    const char* start;  // the first occurrence
    std::vector<std::string> last_two;
    const char* until_text;
  };
  // In Paris, 23:59:59 local on Mar 15 is 22:59:59Z. In New York, it is 03:59:59Z on the 16th.
  // Both zones have six daily occurrences, Mar 10 to Mar 15 local.
  const Case cases[] = {
      // 09:00 in Paris (UTC+1).
      {"Europe/Paris", "2026-03-10T08:00:00.000Z", {"2026-03-14T08:00:00.000Z", "2026-03-15T08:00:00.000Z"},
       "UNTIL=20260315T225959Z"},
      // 22:00 in New York (UTC-4 since 8 March): the 15th's occurrence is already the 16th in UTC.
      {"America/New_York", "2026-03-11T02:00:00.000Z", {"2026-03-15T02:00:00.000Z", "2026-03-16T02:00:00.000Z"},
       "UNTIL=20260316T035959Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    const auto z = zone(c.zone);
    auto daily = pattern(Frequency::kDaily);
    daily.until = day(2026, 3, 15);
    const std::string text = pattern_to_rrule(daily, at(c.start), z);
    // The written UNTIL is the last second of the local end day, expressed in UTC.
    EXPECT_NE(text.find(c.until_text), std::string::npos) << text;
    // The window covers all of March, so only UNTIL limits the count.
    const auto all = iso(expand_rrule(text, at("2026-03-01T00:00:00Z"), at("2026-04-01T00:00:00Z"), z));
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front(), c.start);
    EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()), c.last_two);
    // Read back, the end is the same local day.
    EXPECT_EQ(rrule_to_pattern(text, z)->until, day(2026, 3, 15));
    EXPECT_EQ(describe_rule(text, z, Language::kFrench), "Quotidien, jusqu'au 15/03/2026");
  }
  // A date-only UNTIL from elsewhere ends with its local day as well.
  const auto paris = zone("Europe/Paris");
  // A date-only UNTIL=20260315 read in Paris ends with Mar 15 local, so Mar 10 to 15 at 08:00Z
  // gives six occurrences.
  EXPECT_EQ(expand_rrule("DTSTART:20260310T080000Z\nRRULE:FREQ=DAILY;UNTIL=20260315", at("2026-03-01T00:00:00Z"),
                         at("2026-04-01T00:00:00Z"), paris)
                .size(),
            6u);
}

// Weekdays, month days and wall-clock times are the user's, not UTC's.
TEST(Recurrence, DaysAreThoseOfTheLocalZone) {
  // Monday 00:30 in Paris is Sunday 23:30 in UTC; the rule stays on Mondays at 00:30 local time,
  // also after the change to summer time on 29 March.
  const auto paris = zone("Europe/Paris");
  auto monday = pattern(Frequency::kWeekly);
  monday.weekdays = {1};
  // 23:30Z on Sunday Mar 15 is 00:30 on Monday Mar 16 in Paris (UTC+1).
  const std::string weekly = pattern_to_rrule(monday, at("2026-03-15T23:30:00Z"), paris);
  EXPECT_EQ(weekly, "DTSTART:20260315T233000Z\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO");
  // After Mar 29, Paris is at UTC+2, so 00:30 local on Monday Mar 30 is 22:30Z on the 29th. The
  // next one, on Apr 5, falls outside the window.
  EXPECT_EQ(iso(expand_rrule(weekly, at("2026-03-01T00:00:00Z"), at("2026-04-01T00:00:00Z"), paris)),
            (std::vector<std::string>{"2026-03-15T23:30:00.000Z", "2026-03-22T23:30:00.000Z", "2026-03-29T22:30:00.000Z"}));
  // What is filled in from DTSTART is the local weekday too.
  const std::string bare = "DTSTART:20260315T233000Z\nRRULE:FREQ=WEEKLY";
  // In Paris the DTSTART is a Monday, so weekdays is filled with 1. Read in UTC, it is Sunday, so
  // weekdays is filled with 0.
  EXPECT_EQ(rrule_to_pattern(bare, paris)->weekdays, std::vector<int>{1});
  EXPECT_EQ(rrule_to_pattern(bare, TimeZone::utc())->weekdays, std::vector<int>{0});

  // The 1st of the month at 20:00 in New York is the 2nd in UTC.
  const auto ny = zone("America/New_York");
  auto first = pattern(Frequency::kMonthly);
  first.monthday = 1;
  // 00:00Z on Apr 2 is 20:00 on Apr 1 in New York (UTC-4). The offset does not change through
  // June, so every occurrence stays at 00:00Z on the 2nd.
  const std::string monthly = pattern_to_rrule(first, at("2026-04-02T00:00:00Z"), ny);
  EXPECT_EQ(iso(expand_rrule(monthly, at("2026-04-01T00:00:00Z"), at("2026-06-30T00:00:00Z"), ny)),
            (std::vector<std::string>{"2026-04-02T00:00:00.000Z", "2026-05-02T00:00:00.000Z", "2026-06-02T00:00:00.000Z"}));
  const std::string bare_monthly = "DTSTART:20260402T000000Z\nRRULE:FREQ=MONTHLY";
  // The monthday filled in from DTSTART is the local date, 1, not the UTC date, 2.
  EXPECT_EQ(rrule_to_pattern(bare_monthly, ny)->monthday, 1);

  // Friday 21:00 in New York stays on Fridays (Saturdays in UTC) across the change of 8 March.
  auto friday = pattern(Frequency::kWeekly);
  friday.weekdays = {5};
  // 02:00Z on Mar 7 is 21:00 on Friday Mar 6 at UTC-5. After Mar 8 the offset is UTC-4, so the
  // next Friday at 21:00 is 01:00Z on Mar 14.
  const std::string evenings = pattern_to_rrule(friday, at("2026-03-07T02:00:00Z"), ny);
  EXPECT_EQ(iso(expand_rrule(evenings, at("2026-03-01T00:00:00Z"), at("2026-03-15T00:00:00Z"), ny)),
            (std::vector<std::string>{"2026-03-07T02:00:00.000Z", "2026-03-14T01:00:00.000Z"}));

  // A zone name that is not one is refused, as is anything shaped like a path.
  EXPECT_FALSE(TimeZone::named("Mars/Olympus_Mons").has_value());
  EXPECT_FALSE(TimeZone::named("../../etc/passwd").has_value());
  EXPECT_FALSE(TimeZone::named("/usr/share/zoneinfo/Europe/Paris").has_value());
}

TEST(RecurrenceCommands, RejectBadArgumentsNamingTheField) {
  // The runtime's permissions come from the configured capabilities. The origin trusted on the
  // next line is the one that every call below passes.
  bridge::CoreRuntime core(bridge::PermissionSet::from_json(config::capabilities_json()));
  core.bridge().trust_origin("brindle://localhost");
  // The commands are registered before start(), and the runtime is stopped at the end of the test.
  register_recurrence_commands(core.registry());
  core.start();
  auto call = [&](const char* cmd, Json args) { return core.call_blocking({cmd, "main", "brindle://localhost", nullptr}, args); };

  const Json weekly = {{"frequency", "weekly"}, {"weekdays", {1, 3}}, {"count", 10}};
  struct Case {
    const char* cmd;
    Json args;
    const char* error;
  };
  // Each message begins with the command name and then names the faulty field, using dotted paths
  // such as pattern.frequency for nested arguments.
  const Case bad[] = {
      {"plugin:recurrence|patternToRRule", {{"pattern", {{"frequency", "hourly"}}}, {"timeZone", "Europe/Paris"}},
       "plugin:recurrence|patternToRRule: pattern.frequency must be one of daily, weekly, monthly, yearly"},
      {"plugin:recurrence|patternToRRule",
       {{"pattern", {{"frequency", "weekly"}, {"weekdays", {1, 9}}}}, {"timeZone", "Europe/Paris"}},
       "plugin:recurrence|patternToRRule: pattern.weekdays must be a list of whole numbers from 0 (Sunday) to 6"},
      {"plugin:recurrence|patternToRRule", {{"pattern", weekly}},
       "plugin:recurrence|patternToRRule: timeZone is required"},
      {"plugin:recurrence|patternToRRule",
       {{"pattern", {{"frequency", "daily"}, {"count", 1000}}}, {"timeZone", "Europe/Paris"}},
       "plugin:recurrence|patternToRRule: pattern.count must be a whole number from 1 to 999"},
      {"plugin:recurrence|expand",
       {{"rule", "RRULE:FREQ=DAILY"}, {"from", "yesterday"}, {"to", "2026-01-01T00:00:00Z"}, {"timeZone", "UTC"}},
       "plugin:recurrence|expand: from must be an ISO 8601 instant"},
      {"plugin:recurrence|expand",
       {{"rule", "RRULE:FREQ=DAILY"}, {"from", "2026-01-01T00:00:00Z"}, {"to", "2026-02-01T00:00:00Z"},
        {"timeZone", "Mars/Olympus_Mons"}},
       "plugin:recurrence|expand: timeZone must be an IANA time zone name such as Europe/Paris (\"Mars/Olympus_Mons\" is "
       "not a zone this system knows)"},
      {"plugin:recurrence|describe", {{"rule", "RRULE:FREQ=DAILY"}, {"language", "de"}},
       "plugin:recurrence|describe: language must be \"fr\" or \"en\""},
  };
  // Every refusal reports ok false, the code bad_arguments and the exact message.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.error);
    auto r = call(c.cmd, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "bad_arguments");
    EXPECT_EQ(r.error, c.error);
  }

  // What the recurrence dialog gets back for its pattern: the text, the sentence, the preview.
  auto r = call("plugin:recurrence|patternToRRule",
                {{"pattern", weekly}, {"start", "2026-03-16T08:00:00.000Z"}, {"timeZone", "Europe/Paris"}, {"preview", 3}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.data["rule"], "DTSTART:20260316T080000Z\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE;COUNT=10");
  EXPECT_EQ(r.data["description"], "Hebdomadaire le Lun, Mer, 10 fois");
  EXPECT_EQ(r.data["next"], (Json{"2026-03-16T08:00:00.000Z", "2026-03-18T08:00:00.000Z", "2026-03-23T08:00:00.000Z"}));
  // The rule string returned by the first call is fed straight back in, so this checks the round
  // trip through the commands.
  auto back = call("plugin:recurrence|rRuleToPattern", {{"rule", r.data["rule"]}, {"timeZone", "Europe/Paris"}});
  ASSERT_TRUE(back.ok) << back.error;
  // The reply holds exactly these four keys, so fields that the rule does not set, such as until
  // or monthday, are absent.
  EXPECT_EQ(back.data, (Json{{"frequency", "weekly"}, {"interval", 1}, {"weekdays", {1, 3}}, {"count", 10}}));
  // An unreadable rule makes describe succeed, returning the invalid-recurrence phrase as its data
  // rather than an error.
  EXPECT_EQ(call("plugin:recurrence|describe", {{"rule", "RRULE:FREQ=NEVER"}, {"language", "fr"}}).data,
            "Récurrence invalide");
  core.stop();
}

}  // namespace
}  // namespace brindle::planning
