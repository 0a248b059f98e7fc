// The calendar's events for a visible period: recurring records expanded by the recurrence
// functions, exceptions skipped, filters, all-day tasks, and the visible range of each view.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "calendar/calendar_events.h"

namespace brindle::calendar {
namespace {

using Json = nlohmann::json;
namespace chr = std::chrono;

// The zone is looked up once and reused; the dereference assumes the name is found.
const planning::TimeZone& paris() {
  static const auto zone = *planning::TimeZone::named("Europe/Paris");
  return zone;
}

// Month view around the middle of March, the range the event tests use.
VisibleRange march() { return *visible_range("month", chr::year{2026} / 3 / 15, paris()); }

// Each range starts at local midnight, written in UTC, and ends one millisecond before the next
// period starts, so a daylight-saving change shifts the end's UTC hour.
TEST(CalendarEvents, VisibleRangeOfEachView) {
  struct Case {
    const char* view;
    const char* start;
    const char* end;
  } cases[] = {
      // Paris is UTC+1 in winter, UTC+2 from 29 March.
      {"month", "2026-02-28T23:00:00.000Z", "2026-03-31T21:59:59.999Z"},
      // Sunday 15 March belongs to the week of Monday 9 March.
      {"week", "2026-03-08T23:00:00.000Z", "2026-03-15T22:59:59.999Z"},
      {"day", "2026-03-14T23:00:00.000Z", "2026-03-15T22:59:59.999Z"},
      {"agenda", "2026-03-14T23:00:00.000Z", "2026-04-14T21:59:59.999Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    // The date is taken as a local day in the given zone.
    const auto r = visible_range(c.view, chr::year{2026} / 3 / 15, paris());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(format_iso8601(r->start), c.start);
    EXPECT_EQ(format_iso8601(r->end), c.end);
  }
  // An unknown view gives no range rather than throwing.
  EXPECT_FALSE(visible_range("timeline", chr::year{2026} / 3 / 15, paris()).has_value());
}

TEST(CalendarEvents, AWeeklyTaskGivesOneEventPerOccurrenceAtItsLocalHour) {
  const std::string id = "11111111-1111-4111-8111-111111111111";
  // 09:30 in Paris on Monday 2 March, for one hour; the rule was saved at another time of day.
  const Json task = {{"id", id}, {"title", "Point d'équipe"}, {"priority", "medium"}, {"status", "todo"},
                     {"start_time", "2026-03-02T08:30:00.000Z"}, {"end_time", "2026-03-02T09:30:00.000Z"},
                     {"recurrence_rule", "DTSTART:20260302T141500Z\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO"},
                     {"recurrence_exceptions", {"2026-03-16"}}};
  // Default filters and no blocks, so only the task's occurrences come out.
  const auto events = combine_calendar_events({task}, {}, {}, march(), paris());
  std::vector<std::string> starts, ends;
  for (const auto& e : events) {
    starts.push_back(e["start"]);
    ends.push_back(e["end"]);
    // Each occurrence's id is the task id, an underscore and its start in epoch milliseconds, so
    // each occurrence gets an id of its own.
    EXPECT_EQ(e["id"], id + "_" + std::to_string(to_epoch_ms(*parse_iso8601(e["start"].get<std::string>()))));
    EXPECT_EQ(e["resource"]["isRecurringInstance"], true);
    EXPECT_EQ(e["resource"]["color"], kMediumPriorityColor);
    // A task with start and end times is a timed event, not an all-day one.
    EXPECT_FALSE(e["allDay"].get<bool>());
  }
  // 16 March is skipped; from 30 March Paris is on summer time and 09:30 is 07:30 UTC.
  EXPECT_EQ(starts, (std::vector<std::string>{"2026-03-02T08:30:00.000Z", "2026-03-09T08:30:00.000Z",
                                              "2026-03-23T08:30:00.000Z", "2026-03-30T07:30:00.000Z"}));
  EXPECT_EQ(ends, (std::vector<std::string>{"2026-03-02T09:30:00.000Z", "2026-03-09T09:30:00.000Z",
                                            "2026-03-23T09:30:00.000Z", "2026-03-30T08:30:00.000Z"}));
  // instanceDate is the occurrence's local day, without a time.
  EXPECT_EQ(events[1]["resource"]["instanceDate"], "2026-03-09");
}

TEST(CalendarEvents, FiltersAllDayTasksAndBlocks) {
  const Json due_only = {{"id", "a"}, {"title", "Rendre le rapport"}, {"priority", "medium"},
                         {"due_date", "2026-03-19T23:00:00.000Z"}};
  const Json high = {{"id", "b"}, {"title", "Urgent"}, {"priority", "high"}, {"color", "#112233"},
                     {"start_time", "2026-03-10T09:00:00.000Z"}};
  const Json deleted = {{"id", "c"}, {"title", "Parti"}, {"priority", "low"}, {"due_date", "2026-03-10T09:00:00.000Z"},
                        {"deleted_at", "2026-03-11T09:00:00.000Z"}};
  const Json next_month = {{"id", "d"}, {"title", "Avril"}, {"due_date", "2026-04-10T09:00:00.000Z"}};
  const Json block = {{"id", "e"}, {"title", "Deep Work"}, {"start_time", "2026-03-12T09:00:00.000Z"},
                      {"end_time", "2026-03-12T11:00:00.000Z"}};
  const Json weekly_block = {{"id", "f"}, {"title", "Sport"}, {"color", "#10b981"},
                             {"start_time", "2026-03-03T17:00:00.000Z"}, {"end_time", "2026-03-03T18:30:00.000Z"},
                             {"recurrence_rule", "DTSTART:20260303T170000Z\nRRULE:FREQ=WEEKLY;INTERVAL=1;COUNT=2"}};
  // The deleted task and the task due after the visible month never appear.
  const std::vector<Json> tasks = {due_only, high, deleted, next_month}, blocks = {block, weekly_block};

  auto ids = [&](const CalendarFilters& f) {
    std::vector<std::string> out;
    for (const auto& e : combine_calendar_events(tasks, blocks, f, march(), paris())) out.push_back(e["id"]);
    return out;
  };
  // A recurring block's occurrences use the same id_epochms scheme; COUNT=2 gives exactly two.
  const std::string sport1 = "f_" + std::to_string(to_epoch_ms(*parse_iso8601("2026-03-03T17:00:00Z")));
  const std::string sport2 = "f_" + std::to_string(to_epoch_ms(*parse_iso8601("2026-03-10T17:00:00Z")));
  // Tasks come first, in input order, then blocks; the list is not sorted by time, since a is due
  // after b.
  EXPECT_EQ(ids({}), (std::vector<std::string>{"a", "b", "e", sport1, sport2}));
  // Turning off "Moyenne" hides medium tasks, never blocks.
  EXPECT_EQ(ids({.show_medium_priority = false}), (std::vector<std::string>{"b", "e", sport1, sport2}));
  // show_tasks off removes every task event and keeps the blocks.
  EXPECT_EQ(ids({.show_tasks = false}), (std::vector<std::string>{"e", sport1, sport2}));
  // Blocks off leaves tasks a and b alone.
  EXPECT_EQ(ids({.show_time_blocks = false}), (std::vector<std::string>{"a", "b"}));

  const auto all = combine_calendar_events(tasks, blocks, {}, march(), paris());
  // A task with only a due date becomes all-day, starting and ending at that due time.
  EXPECT_TRUE(all[0]["allDay"].get<bool>());
  EXPECT_EQ(all[0]["start"], "2026-03-19T23:00:00.000Z");
  EXPECT_EQ(all[0]["end"], "2026-03-19T23:00:00.000Z");
  // A task with only a start gets an end one hour later.
  EXPECT_EQ(all[1]["end"], "2026-03-10T10:00:00.000Z");
  // A task's own color overrides its priority color.
  EXPECT_EQ(all[1]["resource"]["color"], "#112233");
  EXPECT_EQ(all[2]["resource"]["type"], "time-block");
  EXPECT_EQ(all[2]["resource"]["timeBlockId"], "e");
  // A block without a color gets #3b82f6.
  EXPECT_EQ(all[2]["resource"]["color"], "#3b82f6");
  // A block occurrence keeps its own end time and color.
  EXPECT_EQ(all[3]["end"], "2026-03-03T18:30:00.000Z");
  EXPECT_EQ(all[3]["resource"]["color"], "#10b981");
}

}  // namespace
}  // namespace brindle::calendar
