// The one date codec of the project. A moment is a point in time at millisecond precision, UTC.
// In memory it is `Moment`; in records (local JSON and the wire) it is ISO 8601 text in UTC with
// milliseconds and "Z" ("2026-03-15T09:00:00.000Z"); in indexed SQLite columns it is integer
// milliseconds since 1970-01-01T00:00:00Z. Pure functions, safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindle {

using Moment = std::chrono::sys_time<std::chrono::milliseconds>;

// Reads the forms PostgreSQL and JavaScript produce:
//   2026-03-15T09:00:00.000Z          (JavaScript toISOString, our own format)
//   2026-03-15T09:00:00Z              (no fraction)
//   2026-03-15T09:00:00.123456+00:00  (PostgREST timestamptz; any fraction length, cut to ms)
//   2026-03-15 09:00:00.123456+02     (PostgreSQL text output: space, offset "+hh" or "+hhmm")
//   +275760-09-13T00:00:00.000Z       (JavaScript's six-digit signed years)
//   2026-03-15                        (a date alone: midnight UTC, as JavaScript reads it)
// 't' and 'z' may be lower case. Returns nullopt for anything else, including a date-time
// without a zone (its instant would be a guess) and out-of-range fields (2026-02-30, 25:00).
std::optional<Moment> parse_iso8601(std::string_view text);

// Always "YYYY-MM-DDTHH:MM:SS.mmmZ"; years outside 0..9999 use JavaScript's "+YYYYYY"/"-YYYYYY".
std::string format_iso8601(Moment moment);

inline std::int64_t to_epoch_ms(Moment moment) { return moment.time_since_epoch().count(); }
inline Moment from_epoch_ms(std::int64_t ms) { return Moment{std::chrono::milliseconds{ms}}; }

}  // namespace brindle
