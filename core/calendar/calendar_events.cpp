/*
 * Turns task and time-block records into calendar events for one visible period. visible_range
 * converts the page's view and local date into UTC bounds in the user's zone.
 * combine_calendar_events filters the records and hands each to task_events or block_events, which
 * either add a single event when it meets the range or pass its recurrence rule to expand. expand
 * places each occurrence from expand_rrule at the anchor's local time of day, skips exception
 * dates and marks the resource as an instance. Every event object is built by event.
 */
#include "calendar/calendar_events.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "store/store_context.h"

#include "calendar/time_blocks_store.h"

namespace brindle::calendar {

namespace chr = std::chrono;

namespace {




std::string utc_day(Moment m) {
  // The UTC calendar date, the form recurrence_exceptions lists: 2024-03-07T23:30Z gives
  // "2024-03-07" even where the local day is already the 8th.
  const chr::year_month_day d{chr::floor<chr::days>(m)};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return out;
}

// Local wall-clock time of `m` from its local midnight, to the minute.
chr::minutes local_time_of_day(Moment m, const planning::TimeZone& zone) {
  // Measured from local midnight in the zone, so 09:30 in Paris in winter (08:30Z, with midnight
  // at 23:00Z the day before) gives 570 minutes.
  const Moment midnight = zone.instant_of(zone.local_day(m), chr::seconds{0});
  return chr::floor<chr::minutes>(m - midnight);
}

bool meets(Moment start, Moment end, const VisibleRange& range) {
  // Closed overlap test: an event ending exactly at range.start still counts, and taking the max
  // treats an end before start as a point at start.
  return start <= range.end && std::max(start, end) >= range.start;
}

bool priority_shown(const std::string& priority, const CalendarFilters& f) {
  if (priority == "high") return f.show_high_priority;
  if (priority == "medium") return f.show_medium_priority;
  if (priority == "low") return f.show_low_priority;
  // A missing or unknown priority is never filtered out.
  return true;
}

std::string task_color(const Json& t) {
  // The record's own colour wins; otherwise any priority but "low" or "high", none included, gets
  // the medium colour.
  if (auto c = store::text_of(t, "color"); !c.empty()) return c;
  const std::string p = store::text_of(t, "priority");
  if (p == "low") return kLowPriorityColor;
  if (p == "high") return kHighPriorityColor;
  return kMediumPriorityColor;
}

Json event(std::string id, const std::string& title, Moment start, Moment end, bool all_day, Json resource) {
  return {{"id", std::move(id)},
          {"title", title},
          {"start", format_iso8601(start)},
          {"end", format_iso8601(end)},
          {"allDay", all_day},
          {"resource", std::move(resource)}};
}

// The occurrences of a recurring record within the range, as events built from `resource`.
void expand(std::vector<Json>& out, const Json& record, const std::string& rule, Moment anchor, chr::milliseconds length,
            bool all_day, Json resource, const VisibleRange& range, const planning::TimeZone& zone) {
  std::vector<std::string> exceptions;
  // Entries that are not strings are ignored.
  if (record.contains("recurrence_exceptions") && record["recurrence_exceptions"].is_array())
    for (const auto& d : record["recurrence_exceptions"])
      if (d.is_string()) exceptions.push_back(d.get<std::string>());
  // The time of day is taken once from the anchor and reapplied to each occurrence's local day, so
  // a 09:30 local series stays at 09:30 across a daylight-saving change.
  const chr::minutes at = local_time_of_day(anchor, zone);
  const std::string id = store::text_of(record, "id");
  for (const Moment occurrence : planning::expand_rrule(rule, range.start, range.end, zone)) {
    // Exceptions are matched on the occurrence's UTC date, not its local date.
    const std::string key = utc_day(occurrence);
    if (std::find(exceptions.begin(), exceptions.end(), key) != exceptions.end()) continue;
    const Moment start = all_day ? occurrence : zone.instant_of(zone.local_day(occurrence), at);
    Json r = resource;
    r["isRecurringInstance"] = true;
    r["instanceDate"] = key;
    // The id joins the record id and the start in milliseconds, e.g. "abc_1709800200000", which
    // tells one record's occurrences apart.
    out.push_back(event(id + "_" + std::to_string(to_epoch_ms(start)), store::text_of(record, "title"), start, start + length,
                        all_day, std::move(r)));
  }
}

void task_events(std::vector<Json>& out, const Json& t, const VisibleRange& range, const planning::TimeZone& zone) {
  const auto start_time = store::moment_of(t, "start_time"), end_time = store::moment_of(t, "end_time"),
             due = store::moment_of(t, "due_date");
  const bool flagged_all_day = t.value("all_day", false) == true;
  Json resource = {{"type", "task"},
                   {"taskId", store::text_of(t, "id")},
                   {"priority", t.value("priority", Json(nullptr))},
                   {"status", t.value("status", Json(nullptr))},
                   {"color", task_color(t)},
                   {"recurrenceRule", t.value("recurrence_rule", Json(nullptr))}};
  const std::string rule = store::text_of(t, "recurrence_rule");
  if (!rule.empty()) {
    // A recurring task anchors on start_time, else due_date; with neither it yields no events.
    const auto anchor = start_time ? start_time : due;
    if (!anchor) return;
    // Zero length when all-day; otherwise end_time minus the anchor when end_time is later (09:00
    // to 10:30 gives 90 minutes), else one hour.
    chr::milliseconds length = flagged_all_day ? chr::milliseconds{0} : chr::milliseconds{chr::hours{1}};
    if (end_time && !flagged_all_day && *end_time > *anchor) length = *end_time - *anchor;
    expand(out, t, rule, *anchor, length, flagged_all_day, std::move(resource), range, zone);
    return;
  }
  // A one-off task needs a start_time or a due_date to be placed.
  if (!start_time && !due) return;
  const Moment start = start_time ? *start_time : *due;
  const bool all_day = flagged_all_day || (!start_time && !end_time);
  Moment end = end_time ? *end_time : (all_day && due ? *due : start + chr::hours{1});
  // An end before the start is clamped to the start.
  if (end < start) end = start;
  if (!meets(start, end, range)) return;
  out.push_back(event(store::text_of(t, "id"), store::text_of(t, "title"), start, end, all_day, std::move(resource)));
}

void block_events(std::vector<Json>& out, const Json& b, const VisibleRange& range, const planning::TimeZone& zone) {
  const auto start = store::moment_of(b, "start_time"), end = store::moment_of(b, "end_time");
  if (!start || !end) return;
  // A missing or empty colour falls back to the default block colour.
  const std::string color = store::text_of(b, "color").empty() ? kDefaultTimeBlockColor : store::text_of(b, "color");
  Json resource = {{"type", "time-block"},
                   {"taskId", b.value("task_id", Json(nullptr))},
                   {"timeBlockId", store::text_of(b, "id")},
                   {"color", color},
                   {"recurrenceRule", b.value("recurrence_rule", Json(nullptr))}};
  const std::string rule = store::text_of(b, "recurrence_rule");
  if (!rule.empty()) {
    // A block whose end is not after its start recurs with a one-hour length; occurrences are
    // never all-day.
    const chr::milliseconds length = *end > *start ? *end - *start : chr::milliseconds{chr::hours{1}};
    expand(out, b, rule, *start, length, false, std::move(resource), range, zone);
    return;
  }
  // A one-off block is shown only when both times parse (checked above) and it meets the range.
  if (!meets(*start, *end, range)) return;
  out.push_back(event(store::text_of(b, "id"), store::text_of(b, "title"), *start, *end, false, std::move(resource)));
}

}  // namespace

std::optional<VisibleRange> visible_range(std::string_view view, chr::year_month_day date,
                                          const planning::TimeZone& zone) {
  // Local midnight of day d in the zone, as a UTC instant.
  auto start_of = [&zone](chr::year_month_day d) { return zone.instant_of(d, chr::seconds{0}); };
  // The last instant of day `d`: just before the next day begins.
  auto end_of = [&](chr::year_month_day d) {
    // One millisecond before the next local midnight, so the end is inclusive: in Paris,
    // 2024-03-07 ends at 22:59:59.999Z.
    return start_of(chr::year_month_day{chr::sys_days{d} + chr::days{1}}) - chr::milliseconds{1};
  };
  if (view == "month") {
    const chr::year_month_day first{date.year(), date.month(), chr::day{1}};
    // year_month_day_last yields the month's last day, e.g. 29 for February 2024.
    const chr::year_month_day last{chr::year_month_day_last{date.year(), chr::month_day_last{date.month()}}};
    return VisibleRange{start_of(first), end_of(last)};
  }
  if (view == "week") {
    const chr::sys_days day{date};
    // c_encoding counts Sunday as 0; adding 6 modulo 7 counts from Monday, so Thursday (4) gives 3
    // and Sunday (0) gives 6.
    const unsigned from_monday = (chr::weekday{day}.c_encoding() + 6) % 7;
    const chr::sys_days monday = day - chr::days{from_monday};
    return VisibleRange{start_of(chr::year_month_day{monday}), end_of(chr::year_month_day{monday + chr::days{6}})};
  }
  if (view == "day") return VisibleRange{start_of(date), end_of(date)};
  if (view == "agenda")
    return VisibleRange{start_of(date), end_of(chr::year_month_day{chr::sys_days{date} + chr::days{30}})};
  return std::nullopt;
}

std::vector<Json> combine_calendar_events(const std::vector<Json>& tasks, const std::vector<Json>& blocks,
                                          const CalendarFilters& filters, VisibleRange range,
                                          const planning::TimeZone& zone) {
  std::vector<Json> out;
  // The priority filters apply to tasks only; blocks are checked for liveness alone.
  if (filters.show_tasks)
    for (const auto& t : tasks)
      if (store::is_live(t) && priority_shown(store::text_of(t, "priority"), filters)) task_events(out, t, range, zone);
  if (filters.show_time_blocks)
    for (const auto& b : blocks)
      if (store::is_live(b)) block_events(out, b, range, zone);
  // Task events come first, then block events, each in input order; nothing is sorted.
  return out;
}

}  // namespace brindle::calendar
