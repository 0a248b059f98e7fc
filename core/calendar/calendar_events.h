// What the calendar grid shows: the signed-in user's tasks and time blocks turned into events for
// one visible period, recurring records expanded into their occurrences with the recurrence
// functions (planning/recurrence.h). Pure functions over records; any thread.
//
// Every calendar day (a month's first day, a Monday, a task's wall-clock hour) is the user's own,
// in the time zone the page names; instants stay UTC.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "planning/recurrence.h"
#include "store/moment.h"

namespace brindle::calendar {

using Json = nlohmann::json;

// A task without a colour of its own, by priority; a block without one.
inline constexpr const char* kLowPriorityColor = "#34d399";
inline constexpr const char* kMediumPriorityColor = "#94a3b8";
inline constexpr const char* kHighPriorityColor = "#f87171";

struct CalendarFilters {
  bool show_tasks = true;
  bool show_time_blocks = true;
  bool show_high_priority = true;
  bool show_medium_priority = true;
  bool show_low_priority = true;
};

struct VisibleRange {
  Moment start;  // first instant shown
  Moment end;    // last instant shown (included)
};

// "month": first to last day of the date's month; "week": its Monday to Sunday; "day": that day;
// "agenda": from the start of that day to the end of the 30th day after it. nullopt for any other
// view ("timeline" draws no grid).
std::optional<VisibleRange> visible_range(std::string_view view, std::chrono::year_month_day date,
                                          const planning::TimeZone& zone);

// The events of `tasks` and `blocks` (their local records) that meet `range`:
//   tasks (unless filtered out; live, priority filter on): a recurring one (recurrence_rule set)
//   anchored at start_time, else due_date, expanded over the range (at most 100 occurrences),
//   each at the anchor's local hour and minute unless all-day, skipping the UTC dates listed in
//   recurrence_exceptions, id "<task id>_<start in ms>"; another with a due_date or start_time is
//   one event (end: end_time, else the due date for an all-day task, else start + 1 hour;
//   all-day when all_day is set or it has neither start_time nor end_time);
//   blocks (unless filtered out; live): recurring ones expanded the same way (never all-day),
//   others as they are.
// Each event: {id, title, start, end (ISO 8601), allDay, resource: {type "task"|"time-block",
// taskId, timeBlockId (blocks), priority and status (tasks), color, recurrenceRule,
// isRecurringInstance and instanceDate (occurrences)}}.
std::vector<Json> combine_calendar_events(const std::vector<Json>& tasks, const std::vector<Json>& blocks,
                                          const CalendarFilters& filters, VisibleRange range,
                                          const planning::TimeZone& zone);

}  // namespace brindle::calendar
