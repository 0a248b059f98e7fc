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

}  // namespace

std::optional<Moment> parse_iso8601(std::string_view text) {
  using namespace std::chrono;
  Cursor c{text};

  int year = 0;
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
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  sys_days date{ymd};
  if (c.done()) return Moment{date};  // a date alone reads as midnight UTC

  if (!(c.eat('T') || c.eat('t') || c.eat(' '))) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  if (!c.digits(2, hour) || !c.eat(':') || !c.digits(2, minute)) return std::nullopt;
  if (c.eat(':') && !c.digits(2, second)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

  int millis = 0;
  if (c.eat('.') || c.eat(',')) {
    int count = 0;
    while (!c.done() && c.peek() >= '0' && c.peek() <= '9') {
      if (count < 3) millis = millis * 10 + (c.peek() - '0');
      ++count;
      ++c.i;
    }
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
  return local - minutes{offset_minutes};
}

std::string format_iso8601(Moment moment) {
  using namespace std::chrono;
  sys_days date = floor<days>(moment);
  year_month_day ymd{date};
  milliseconds in_day = moment - Moment{date};
  hh_mm_ss<milliseconds> hms{in_day};

  int y = static_cast<int>(ymd.year());
  char year_text[16];
  if (y >= 0 && y <= 9999) std::snprintf(year_text, sizeof year_text, "%04d", y);
  else std::snprintf(year_text, sizeof year_text, "%c%06d", y < 0 ? '-' : '+', y < 0 ? -y : y);

  char out[48];
  std::snprintf(out, sizeof out, "%s-%02u-%02uT%02d:%02d:%02d.%03dZ", year_text, static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                static_cast<int>(hms.subseconds().count()));
  return out;
}

}  // namespace brindle
