#include "planning/recurrence.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace brindle::planning {

namespace chr = std::chrono;

namespace {

// Enough steps to walk a minutely rule through a few months, or a daily one through centuries,
// without letting a rule that never reaches the range hold the core thread.
constexpr std::size_t kMaxIterations = 400000;

bool iana_shaped(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '/' || name.back() == '/') return false;
  if (name.find("..") != std::string_view::npos || name.find("//") != std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
           c == '-' || c == '+';
  });
}

std::time_t to_time_t(Moment m) {
  return static_cast<std::time_t>(chr::floor<chr::seconds>(m).time_since_epoch().count());
}
Moment from_time_t(std::time_t t) { return Moment{chr::seconds{t}}; }

// A wall time read in `zone` (floating fields, no zone attached).
icaltimetype wall_time(Moment m, const TimeZone& zone) {
  icaltimetype t = icaltime_from_timet_with_zone(to_time_t(m), 0, zone.handle());
  t.zone = nullptr;
  t.is_daylight = 0;
  return t;
}

// The zone's offset from UTC, in seconds, at the instant `t`.
int offset_at(std::time_t t, const TimeZone& zone) {
  icaltimetype utc = icaltime_from_timet_with_zone(t, 0, icaltimezone_get_utc_timezone());
  int is_daylight = 0;
  return icaltimezone_get_utc_offset_of_utc_time(zone.handle(), &utc, &is_daylight);
}

// The instant of a wall time of `zone`, read as RFC 5545 reads local times: a wall time that
// occurs twice (the hour repeated when clocks go back) is the first of the two; one that does not
// occur (the hour skipped when clocks go forward) takes the offset in force before the gap, so
// 02:30 on a night that jumps from 02:00 to 03:00 is 03:30. libical's own conversion takes the
// offset after the gap, an hour early.
Moment instant_of_wall(const icaltimetype& wall, const TimeZone& zone) {
  icaltimetype fields = wall;
  fields.zone = nullptr;
  fields.is_date = 0;
  const std::time_t naive = icaltime_as_timet(fields);  // the wall time's fields read as UTC
  // The offsets on each side of any change near this wall time.
  constexpr std::time_t kDay = 86400;
  const int before = offset_at(naive - kDay, zone), after = offset_at(naive + kDay, zone);
  std::optional<std::time_t> found;
  for (const int offset : {before, after}) {
    const std::time_t candidate = naive - offset;
    if (offset_at(candidate, zone) == offset && (!found || candidate < *found)) found = candidate;
  }
  return from_time_t(found ? *found : naive - before);
}

std::string utc_stamp(Moment m) {
  icaltimetype t = icaltime_from_timet_with_zone(to_time_t(m), 0, icaltimezone_get_utc_timezone());
  char out[32];
  std::snprintf(out, sizeof out, "%04d%02d%02dT%02d%02d%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return out;
}

constexpr const char* kDayCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
constexpr const char* kFrenchShort[] = {"Dim", "Lun", "Mar", "Mer", "Jeu", "Ven", "Sam"};
constexpr const char* kEnglishShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A rule text as read: libical's rule (UNTIL taken out, applied by instant instead, so it means the
// same whatever form the text gave it), the start as a wall time of the user's zone, and the end.
struct ParsedRule {
  icalrecurrencetype rule;
  icaltimetype start;  // floating wall time in the caller's zone
  std::optional<Moment> until;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// "DTSTART:20260315T090000Z", "DTSTART;TZID=Europe/Paris:20260315T090000" or a floating
// "DTSTART:20260315T090000" (read in the caller's zone).
std::optional<Moment> read_dtstart(std::string_view line, const TimeZone& zone) {
  line.remove_prefix(7);  // DTSTART
  std::optional<TimeZone> at = zone;
  if (!line.empty() && line.front() == ';') {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view param = line.substr(1, colon - 1);
    if (!starts_with_ci(param, "TZID=")) return std::nullopt;
    at = TimeZone::named(param.substr(5));
    if (!at) return std::nullopt;
    line.remove_prefix(colon);
  }
  if (line.empty() || line.front() != ':') return std::nullopt;
  const std::string value(trim(line.substr(1)));
  if (value.size() != 15 && value.size() != 16) return std::nullopt;
  icalerror_clear_errno();
  icaltimetype t = icaltime_from_string(value.c_str());
  if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t) || t.is_date || icalerrno != ICAL_NO_ERROR)
    return std::nullopt;
  if (icaltime_is_utc(t)) return from_time_t(icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone()));
  t.zone = nullptr;
  return instant_of_wall(t, *at);
}

std::optional<ParsedRule> parse_rule(std::string_view text, const TimeZone& zone) {
  std::optional<Moment> start;
  std::optional<std::string> rrule;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    if (starts_with_ci(line, "DTSTART")) {
      if (start) return std::nullopt;
      start = read_dtstart(line, zone);
      if (!start) return std::nullopt;
    } else if (starts_with_ci(line, "RRULE:")) {
      if (rrule) return std::nullopt;
      rrule = std::string(line.substr(6));
    } else if (starts_with_ci(line, "FREQ=") && !rrule) {
      rrule = std::string(line);
    } else {
      return std::nullopt;  // EXDATE, RDATE and the rest are not part of what we store
    }
  }
  if (!rrule) return std::nullopt;
  icalerror_clear_errno();
  ParsedRule parsed{icalrecurrencetype_from_string(rrule->c_str()), {}, std::nullopt};
  if (icalerrno != ICAL_NO_ERROR || parsed.rule.freq == ICAL_NO_RECURRENCE || parsed.rule.interval < 1) return std::nullopt;
  if (!start) start = chr::floor<chr::seconds>(chr::system_clock::now());
  parsed.start = wall_time(*start, zone);
  if (!icaltime_is_null_time(parsed.rule.until)) {
    icaltimetype u = parsed.rule.until;
    if (u.is_date) {
      // A date alone ends with that whole local day.
      u.is_date = 0;
      u.hour = 23;
      u.minute = 59;
      u.second = 59;
      parsed.until = instant_of_wall(u, zone);
    } else if (icaltime_is_utc(u)) {
      parsed.until = from_time_t(icaltime_as_timet_with_zone(u, icaltimezone_get_utc_timezone()));
    } else {
      parsed.until = instant_of_wall(u, zone);
    }
    parsed.rule.until = icaltime_null_time();
  }
  return parsed;
}

std::optional<Frequency> frequency_of(icalrecurrencetype_frequency f) {
  switch (f) {
    case ICAL_DAILY_RECURRENCE: return Frequency::kDaily;
    case ICAL_WEEKLY_RECURRENCE: return Frequency::kWeekly;
    case ICAL_MONTHLY_RECURRENCE: return Frequency::kMonthly;
    case ICAL_YEARLY_RECURRENCE: return Frequency::kYearly;
    default: return std::nullopt;
  }
}

bool array_empty(const short* a) { return a[0] == ICAL_RECURRENCE_ARRAY_MAX; }

// 1 Sunday ... 7 Saturday (libical) to 0 ... 6.
int weekday_index(int ical_day_of_week) { return ical_day_of_week - 1; }

std::string two_digits(unsigned v) {
  char out[8];
  std::snprintf(out, sizeof out, "%02u", v);
  return out;
}

// Where libical's iterator starts. For a weekly rule with BYDAY, libical moves its start back to
// the first listed day using Sunday-first day numbers, whatever the week start: with weeks
// starting on Monday, a rule on Sunday alone starting on a Tuesday is moved back to the Sunday
// before, into the previous week, and every INTERVAL > 1 then lands one period late. Starting the
// iterator on the first listed day of DTSTART's own week (counted from WKST, Monday unless the
// rule names another) leaves libical nothing to move; occurrences before DTSTART are skipped by
// the caller.
icaltimetype iteration_start(const ParsedRule& parsed) {
  const icalrecurrencetype& r = parsed.rule;
  if (r.freq != ICAL_WEEKLY_RECURRENCE || array_empty(r.by_day)) return parsed.start;
  const int week_start = r.week_start == ICAL_NO_WEEKDAY ? ICAL_MONDAY_WEEKDAY : r.week_start;
  // Days after the week's first day, 0 to 6; libical numbers days 1 (Sunday) to 7 (Saturday).
  auto into_week = [&](int day_of_week) { return (day_of_week - week_start + 7) % 7; };
  int first = 7;
  for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    first = std::min(first, into_week(static_cast<int>(icalrecurrencetype_day_day_of_week(r.by_day[i]))));
  icaltimetype t = parsed.start;
  icaltime_adjust(&t, first - into_week(icaltime_day_of_week(parsed.start)), 0, 0, 0);
  return t;
}

}  // namespace

// ---- time zones ----

std::optional<TimeZone> TimeZone::named(std::string_view name) {
  if (name == "UTC" || name == "Etc/UTC" || name == "Z") return utc();
  if (!iana_shaped(name)) return std::nullopt;
  const std::string n(name);
  icaltimezone* zone = icaltimezone_get_builtin_timezone(n.c_str());
  if (!zone) return std::nullopt;
  return TimeZone(n, zone);
}

TimeZone TimeZone::utc() { return TimeZone("UTC", icaltimezone_get_utc_timezone()); }

chr::year_month_day TimeZone::local_day(Moment moment) const {
  const icaltimetype t = wall_time(moment, *this);
  return chr::year_month_day{chr::year{t.year}, chr::month{static_cast<unsigned>(t.month)},
                             chr::day{static_cast<unsigned>(t.day)}};
}

Moment TimeZone::instant_of(chr::year_month_day day, chr::seconds time_of_day) const {
  icaltimetype t = icaltime_null_time();
  t.year = static_cast<int>(day.year());
  t.month = static_cast<int>(static_cast<unsigned>(day.month()));
  t.day = static_cast<int>(static_cast<unsigned>(day.day()));
  const auto s = time_of_day.count();
  t.hour = static_cast<int>(s / 3600);
  t.minute = static_cast<int>(s / 60 % 60);
  t.second = static_cast<int>(s % 60);
  return instant_of_wall(t, *this);
}

// ---- patterns ----

const char* frequency_name(Frequency f) {
  switch (f) {
    case Frequency::kDaily: return "daily";
    case Frequency::kWeekly: return "weekly";
    case Frequency::kMonthly: return "monthly";
    case Frequency::kYearly: return "yearly";
  }
  return "weekly";
}

std::optional<Frequency> frequency_from_name(std::string_view name) {
  if (name == "daily") return Frequency::kDaily;
  if (name == "weekly") return Frequency::kWeekly;
  if (name == "monthly") return Frequency::kMonthly;
  if (name == "yearly") return Frequency::kYearly;
  return std::nullopt;
}

bool valid_pattern(const RecurrencePattern& p) {
  if (p.interval < 1 || p.interval > kMaxInterval) return false;
  for (int d : p.weekdays)
    if (d < 0 || d > 6) return false;
  if (p.monthday && (*p.monthday < 1 || *p.monthday > 31)) return false;
  if (p.count && *p.count < 1) return false;
  if (p.until && !p.until->ok()) return false;
  return true;
}

std::string pattern_to_rrule(const RecurrencePattern& p, Moment start, const TimeZone& zone) {
  static constexpr const char* kFreq[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  std::string text = "DTSTART:" + utc_stamp(start) + "\nRRULE:FREQ=" + kFreq[static_cast<int>(p.frequency)] +
                     ";INTERVAL=" + std::to_string(std::max(p.interval, 1));
  if (!p.weekdays.empty()) {
    text += ";BYDAY=";
    for (std::size_t i = 0; i < p.weekdays.size(); ++i) {
      if (i) text += ',';
      text += kDayCodes[std::clamp(p.weekdays[i], 0, 6)];
    }
  }
  if (p.monthday) text += ";BYMONTHDAY=" + std::to_string(*p.monthday);
  if (p.count) {
    text += ";COUNT=" + std::to_string(*p.count);
  } else if (p.until && p.until->ok()) {
    text += ";UNTIL=" + utc_stamp(zone.instant_of(*p.until, chr::hours(23) + chr::minutes(59) + chr::seconds(59)));
  }
  return text;
}

std::optional<RecurrencePattern> rrule_to_pattern(std::string_view rule, const TimeZone& zone) {
  const auto parsed = parse_rule(rule, zone);
  if (!parsed) return std::nullopt;
  const icalrecurrencetype& r = parsed->rule;
  const auto frequency = frequency_of(r.freq);
  if (!frequency) return std::nullopt;

  RecurrencePattern p;
  p.frequency = *frequency;
  p.interval = r.interval;
  for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    const int day = weekday_index(static_cast<int>(icalrecurrencetype_day_day_of_week(r.by_day[i])));
    if (std::find(p.weekdays.begin(), p.weekdays.end(), day) == p.weekdays.end()) p.weekdays.push_back(day);
  }
  if (!array_empty(r.by_month_day)) p.monthday = r.by_month_day[0];
  if (r.count > 0) p.count = r.count;
  else if (parsed->until) p.until = zone.local_day(*parsed->until);

  // What RFC 5545 takes from DTSTART when the rule names no day of its own.
  const bool names_a_day =
      !array_empty(r.by_day) || !array_empty(r.by_month_day) || !array_empty(r.by_year_day) || !array_empty(r.by_week_no);
  if (!names_a_day) {
    if (p.frequency == Frequency::kWeekly) p.weekdays = {weekday_index(icaltime_day_of_week(parsed->start))};
    if (p.frequency == Frequency::kMonthly || p.frequency == Frequency::kYearly) p.monthday = parsed->start.day;
  }
  return p;
}

std::vector<Moment> expand_rrule(std::string_view rule, Moment from, Moment to, const TimeZone& zone, std::size_t limit) {
  std::vector<Moment> out;
  if (to < from || limit == 0) return out;
  auto parsed = parse_rule(rule, zone);
  if (!parsed) return out;
  // The iterator may start before DTSTART (see iteration_start), so COUNT is applied here, to the
  // occurrences from DTSTART on, rather than by libical.
  const int count = parsed->rule.count;
  parsed->rule.count = 0;
  std::unique_ptr<icalrecur_iterator, decltype(&icalrecur_iterator_free)> it(
      icalrecur_iterator_new(parsed->rule, iteration_start(*parsed)), &icalrecur_iterator_free);
  if (!it) return out;
  int seen = 0;
  for (std::size_t step = 0; step < kMaxIterations; ++step) {
    const icaltimetype t = icalrecur_iterator_next(it.get());
    if (icaltime_is_null_time(t)) break;
    if (icaltime_compare(t, parsed->start) < 0) continue;
    if (count > 0 && seen++ >= count) break;
    const Moment at = instant_of_wall(t, zone);
    if (parsed->until && at > *parsed->until) break;
    if (at > to) break;
    if (at < from) continue;
    out.push_back(at);
    if (out.size() >= limit) break;
  }
  return out;
}

// ---- descriptions ----

std::string describe(const RecurrencePattern& p, Language language) {
  const bool fr = language == Language::kFrench;
  if (!valid_pattern(p)) return fr ? "Récurrence invalide" : "Invalid recurrence";
  const int f = static_cast<int>(p.frequency);
  std::string text;
  if (fr) {
    static constexpr const char* kSingle[] = {"Quotidien", "Hebdomadaire", "Mensuel", "Annuel"};
    static constexpr const char* kUnits[] = {"jours", "semaines", "mois", "ans"};
    text = p.interval == 1 ? kSingle[f] : "Tous les " + std::to_string(p.interval) + " " + kUnits[f];
  } else {
    static constexpr const char* kSingle[] = {"Daily", "Weekly", "Monthly", "Yearly"};
    static constexpr const char* kUnits[] = {"days", "weeks", "months", "years"};
    text = p.interval == 1 ? kSingle[f] : "Every " + std::to_string(p.interval) + " " + kUnits[f];
  }
  if (p.frequency == Frequency::kWeekly && !p.weekdays.empty()) {
    text += fr ? " le " : " on ";
    for (std::size_t i = 0; i < p.weekdays.size(); ++i) {
      if (i) text += ", ";
      text += (fr ? kFrenchShort : kEnglishShort)[p.weekdays[i]];
    }
  }
  if (p.frequency == Frequency::kMonthly && p.monthday) {
    const int d = *p.monthday;
    if (fr) {
      text += " le " + std::to_string(d) + (d == 1 ? "er" : "");
    } else {
      // Only 1, 2 and 3 take their own suffix, as the English sentence has always read ("21th").
      text += " on the " + std::to_string(d) + (d == 1 ? "st" : d == 2 ? "nd" : d == 3 ? "rd" : "th");
    }
  }
  if (p.count) {
    text += ", " + std::to_string(*p.count) + (fr ? " fois" : " times");
  } else if (p.until) {
    const unsigned day = static_cast<unsigned>(p.until->day()), month = static_cast<unsigned>(p.until->month());
    const std::string year = std::to_string(static_cast<int>(p.until->year()));
    if (fr) text += ", jusqu'au " + two_digits(day) + "/" + two_digits(month) + "/" + year;
    else text += ", until " + std::to_string(month) + "/" + std::to_string(day) + "/" + year;
  }
  return text;
}

std::string describe_rule(std::string_view rule, const TimeZone& zone, Language language) {
  const auto pattern = rrule_to_pattern(rule, zone);
  if (!pattern) return language == Language::kFrench ? "Récurrence invalide" : "Invalid recurrence";
  return describe(*pattern, language);
}

}  // namespace brindle::planning
