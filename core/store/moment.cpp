/*
 * Parses and formats ISO 8601 instants through day counts of its own instead of std::chrono
 * calendar types, so six-digit years work. parse_iso8601 walks the text with a Cursor: date,
 * optional time, a fraction cut to milliseconds, then a required zone. It turns the date into a
 * day count and subtracts the zone offset. format_iso8601 splits a moment into whole days and time
 * of day, then rebuilds the civil date from the day count.
 */
#include "store/moment.h"

#include <cstdio>

namespace brindle {
namespace {

// A small cursor over the text; every reader fails (returns false) without moving on a mismatch.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i == s.size(); }
  char peek() const { return done() ? '\0' : s[i]; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  // Exactly n decimal digits.
  bool digits(int n, int& out) {
    // Fails before reading past the end; i never exceeds size(), so the subtraction cannot wrap.
    if (s.size() - i < static_cast<std::size_t>(n)) return false;
    int v = 0;
    for (int k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    i += n;
    out = v;
    return true;
  }
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
// Written out because std::chrono::year stops at 32767 and JavaScript dates reach year 275760.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so February's leap day falls at the end of the year; January and
  // February belong to the year before.
  y -= m <= 2;
  // C++ division truncates toward zero, so negative years are shifted first to get floor division:
  // for y = -1, era is -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within the March-based year. The (153 * month + 2) / 5 term gives the days before each
  // month.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // The inverse: it shifts the epoch, splits into 400-year eras and a day within the era, then
  // recovers year, month and day by the same March-based counting.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February move back into the following civil year.
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// The Gregorian rule; it holds for negative years too, since C++ remainders of exact multiples are
// zero.
bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

std::optional<Moment> parse_iso8601(std::string_view text) {
  using namespace std::chrono;
  Cursor c{text};

  int year = 0;
  // A signed year needs exactly six digits and an unsigned one exactly four: "+275760" and "2026"
  // read, while "+2026-…" and "20260-…" fail.
  if (c.peek() == '+' || c.peek() == '-') {
    bool negative = c.peek() == '-';
    ++c.i;
    if (!c.digits(6, year)) return std::nullopt;
    if (negative) year = -year;
  } else if (!c.digits(4, year)) {
    return std::nullopt;
  }
  int month = 0, day = 0;
  if (!c.eat('-') || !c.digits(2, month) || !c.eat('-') || !c.digits(2, day)) return std::nullopt;
  // days_in_month uses the parsed year, so 2024-02-29 passes and 2026-02-30 fails.
  if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > days_in_month(year, month))
    return std::nullopt;
  const sys_days date{days{days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))}};
  if (c.done()) return Moment{date};  // a date alone reads as midnight UTC

  if (!(c.eat('T') || c.eat('t') || c.eat(' '))) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  if (!c.digits(2, hour) || !c.eat(':') || !c.digits(2, minute)) return std::nullopt;
  // Seconds are optional: "T09:00Z" reads as 09:00:00.
  if (c.eat(':') && !c.digits(2, second)) return std::nullopt;
  // Second 60 (a leap second) is rejected.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

  int millis = 0;
  if (c.eat('.') || c.eat(',')) {
    int count = 0;
    while (!c.done() && c.peek() >= '0' && c.peek() <= '9') {
      // Only the first three fraction digits count; the rest are read and dropped without
      // rounding, so ".123456" gives 123 ms and ".9999" gives 999.
      if (count < 3) millis = millis * 10 + (c.peek() - '0');
      ++count;
      ++c.i;
    }
    // A '.' or ',' with no digit after it fails.
    if (count == 0) return std::nullopt;
    for (int k = count; k < 3; ++k) millis *= 10;  // ".5" is 500 ms
  }

  int offset_minutes = 0;
  if (c.eat('Z') || c.eat('z')) {
    // UTC
  } else if (c.peek() == '+' || c.peek() == '-') {
    int sign = c.peek() == '-' ? -1 : 1;
    ++c.i;
    int oh = 0, om = 0;
    if (!c.digits(2, oh)) return std::nullopt;
    // Accepts "+hh", "+hh:mm" and "+hhmm": "+02" is 120 minutes and "-05:30" is -330.
    if (c.eat(':')) {
      if (!c.digits(2, om)) return std::nullopt;
    } else if (!c.done()) {
      if (!c.digits(2, om)) return std::nullopt;
    }
    if (oh > 23 || om > 59) return std::nullopt;
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;  // no zone: the instant would be a guess
  }
  if (!c.done()) return std::nullopt;

  Moment local = Moment{date} + hours{hour} + minutes{minute} + seconds{second} + milliseconds{millis};
  // Subtracting the offset gives UTC: 09:00 at +02:00 becomes 07:00Z.
  return local - minutes{offset_minutes};
}

std::string format_iso8601(Moment moment) {
  using namespace std::chrono;
  // floor rounds toward earlier days, so a moment before 1970 still gets a non-negative time of
  // day: -1 ms formats as 1969-12-31T23:59:59.999Z.
  sys_days date = floor<days>(moment);
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(date.time_since_epoch().count(), y, m, d);
  milliseconds in_day = moment - Moment{date};
  hh_mm_ss<milliseconds> hms{in_day};

  char year_text[32];
  // Years 0..9999 get four digits. Any other year gets a sign and at least six digits: 10000 is
  // "+010000" and -1 is "-000001".
  if (y >= 0 && y <= 9999) std::snprintf(year_text, sizeof year_text, "%04lld", static_cast<long long>(y));
  else std::snprintf(year_text, sizeof year_text, "%c%06lld", y < 0 ? '-' : '+', static_cast<long long>(y < 0 ? -y : y));

  char out[64];
  std::snprintf(out, sizeof out, "%s-%02u-%02uT%02d:%02d:%02d.%03dZ", year_text, m, d, static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                static_cast<int>(hms.subseconds().count()));
  return out;
}

}  // namespace brindle
