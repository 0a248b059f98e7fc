// The figures of the Pomodoro statistics page, computed from recorded sessions. Days, weeks and
// midnights are those of the user's zone. Only "work" sessions count; a session is completed
// when it was not interrupted. Percentages and hours are rounded half up. Pure functions.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

#include "planning/recurrence.h"
#include "store/moment.h"

namespace brindle::planning {

// {totalSessions, totalMinutes} of the work sessions completed at or after today's local midnight.
nlohmann::json today_stats(const std::vector<nlohmann::json>& sessions, Moment now, const TimeZone& zone);

// The page's view model over `latest` (the latest sessions, newest first) and `today`
// (today_stats over every local session):
//   today       {sessions, minutes}
//   week        {sessions, minutes}      this Monday-to-Sunday week
//   total       {sessions, hours}        minutes / 60
//   completion  {rate, completed, total} rate in whole percent, 0 without sessions
//   daily       [{date "YYYY-MM-DD", label (French short weekday), sessions, minutes}] the six
//               days before today and today, oldest first
//   completionChart [{name "Complétées" | "Interrompues", value, color}]
//   recent      the ten latest sessions
nlohmann::json pomodoro_statistics(const std::vector<nlohmann::json>& latest, const nlohmann::json& today, Moment now,
                                   const TimeZone& zone);

}  // namespace brindle::planning
