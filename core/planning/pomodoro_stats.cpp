/*
 * Computes the Pomodoro statistics figures from session rows. work_sessions keeps only work rows
 * with a readable completed_at and takes their minutes and interrupted flag. today_stats and
 * pomodoro_statistics then count those sessions against local midnights obtained from the zone, so
 * each day or week is a half-open span from one midnight to the next. Today's figures come in from
 * outside rather than being recounted, because `latest` holds only the newest sessions.
 */
#include "planning/pomodoro_stats.h"

#include <cmath>
#include <cstdio>

namespace brindle::planning {

using Json = nlohmann::json;
namespace chr = std::chrono;

namespace {

// Indexed by weekday c_encoding, where 0 is Sunday and 6 is Saturday.
const char* const kShortWeekdays[] = {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."};

struct Session {
  Moment completed_at;
  int minutes = 0;
  bool interrupted = false;
};

// The work sessions whose completion moment can be read.
std::vector<Session> work_sessions(const std::vector<Json>& rows) {
  std::vector<Session> out;
  for (const auto& r : rows) {
    // Rows that are not objects or are not work sessions are dropped, as are rows whose completion
    // time is missing or unparsable.
    if (!r.is_object() || r.value("session_type", std::string()) != "work") continue;
    if (!r.contains("completed_at") || !r["completed_at"].is_string()) continue;
    auto at = parse_iso8601(r["completed_at"].get<std::string>());
    if (!at) continue;
    // A missing or non-integer duration counts as 0 minutes, but the session itself still counts.
    const int minutes = r.contains("duration_minutes") && r["duration_minutes"].is_number_integer()
                            ? r["duration_minutes"].get<int>()
                            : 0;
    // A row without was_interrupted counts as completed.
    out.push_back({*at, minutes, r.value("was_interrupted", false)});
  }
  return out;
}

// 2.5 becomes 3 and 2.49 becomes 2.
long long round_half_up(double x) { return static_cast<long long>(std::floor(x + 0.5)); }

// A day's local midnight as an instant, taken from the zone for that day.
Moment midnight(const TimeZone& zone, chr::year_month_day day) { return zone.instant_of(day, chr::seconds(0)); }

std::string day_text(chr::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

}  // namespace

Json today_stats(const std::vector<Json>& rows, Moment now, const TimeZone& zone) {
  // Today's start is the zone's midnight of the local day that contains now.
  const Moment start = midnight(zone, zone.local_day(now));
  int count = 0, minutes = 0;
  for (const auto& s : work_sessions(rows))
    if (s.completed_at >= start) {
      ++count;
      minutes += s.minutes;
    }
  return {{"totalSessions", count}, {"totalMinutes", minutes}};
}

Json pomodoro_statistics(const std::vector<Json>& latest, const Json& today, Moment now, const TimeZone& zone) {
  const auto sessions = work_sessions(latest);
  const chr::sys_days today_day{zone.local_day(now)};
  const chr::weekday wd{today_day};
  // Monday-to-Sunday: Sunday is the seventh day of its week.
  const chr::sys_days monday = today_day - chr::days((wd.c_encoding() + 6) % 7);
  const Moment week_start = midnight(zone, chr::year_month_day{monday});
  // Each midnight is asked of the zone separately, so the week's length follows the zone's days
  // rather than an assumed fixed span.
  const Moment week_end = midnight(zone, chr::year_month_day{monday + chr::days(7)});

  int week_count = 0, week_minutes = 0, total_minutes = 0, completed = 0;
  for (const auto& s : sessions) {
    // Total minutes and completed count cover every work session in `latest`, not only this
    // week's.
    total_minutes += s.minutes;
    if (!s.interrupted) ++completed;
    if (s.completed_at >= week_start && s.completed_at < week_end) {
      ++week_count;
      week_minutes += s.minutes;
    }
  }
  const int total = static_cast<int>(sessions.size());

  Json daily = Json::array();
  // back runs 6 down to 0, so the array is oldest first and ends with today.
  for (int back = 6; back >= 0; --back) {
    const chr::sys_days day = today_day - chr::days(back);
    const Moment from = midnight(zone, chr::year_month_day{day});
    const Moment to = midnight(zone, chr::year_month_day{day + chr::days(1)});
    int count = 0, minutes = 0;
    for (const auto& s : sessions)
      if (s.completed_at >= from && s.completed_at < to) {
        ++count;
        minutes += s.minutes;
      }
    daily.push_back({{"date", day_text(chr::year_month_day{day})},
                     {"label", kShortWeekdays[chr::weekday{day}.c_encoding()]},
                     {"sessions", count},
                     {"minutes", minutes}});
  }

  Json recent = Json::array();
  // The first ten rows of `latest` are taken as they are, including rows work_sessions dropped.
  for (std::size_t i = 0; i < latest.size() && i < 10; ++i) recent.push_back(latest[i]);

  return {{"today",
           {{"sessions", today.value("totalSessions", 0)}, {"minutes", today.value("totalMinutes", 0)}}},
          {"week", {{"sessions", week_count}, {"minutes", week_minutes}}},
          {"total", {{"sessions", total}, {"hours", round_half_up(total_minutes / 60.0)}}},
          {"completion",
           {{"rate", total == 0 ? 0 : round_half_up(100.0 * completed / total)},
            {"completed", completed},
            {"total", total}}},
          {"daily", std::move(daily)},
          {"completionChart",
           Json::array({{{"name", "Complétées"}, {"value", completed}, {"color", "#10b981"}},
                        {{"name", "Interrompues"}, {"value", total - completed}, {"color", "#ef4444"}}})},
          {"recent", std::move(recent)}};
}

}  // namespace brindle::planning
