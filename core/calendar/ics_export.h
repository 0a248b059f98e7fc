// The calendar as an iCalendar file (RFC 5545): one VEVENT per task with a due date and per time
// block, recurring ones with their RRULE and EXDATE. The text is UTF-8 with CR LF line ends.
//
// Two things an RFC 5545 reader relies on and a naive writer gets wrong are kept here:
//   - content lines are folded at 75 octets, never inside a UTF-8 sequence (a title of accented
//     letters would otherwise be cut in the middle of a character);
//   - every TEXT value is escaped (backslash, semicolon, comma, line breaks), so a title or a
//     description can never end its line and start a property of its own.
// An event's end is never before its start: an event without an end, or with one at or before
// its start, ends one default length (one hour, one day for an all-day task) after it.
// Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "planning/recurrence.h"
#include "store/moment.h"

namespace brindle::calendar {

struct IcsOptions {
  planning::TimeZone zone = planning::TimeZone::utc();  // the user's zone: all-day dates, X-WR-TIMEZONE
  Moment now{};                                          // DTSTAMP
  std::string uid_domain = "brindle.app";                // after the at sign of every UID
  std::chrono::minutes default_length{60};               // a timed event's length when its end is unusable
};

// The whole file for the given local records (tasks without a due date and soft-deleted records
// are left out).
std::string export_icalendar(const std::vector<nlohmann::json>& tasks, const std::vector<nlohmann::json>& blocks,
                             const IcsOptions& options);

// "brindle-calendar-2026-03-15.ics" for the local day of `now` in `zone`.
std::string export_file_name(Moment now, const planning::TimeZone& zone);

// A TEXT value with backslash, semicolon and comma escaped, every line break (CR LF, LF or CR)
// written as "\n", and the other control characters but tab left out.
std::string escape_text(std::string_view text);

// One content line folded: at most 75 octets per physical line, continuation lines starting with
// one blank, breaks only between whole UTF-8 characters. Lines joined by CR LF, no final CR LF.
std::string fold_line(std::string_view line);

}  // namespace brindle::calendar
