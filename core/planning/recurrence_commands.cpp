/*
 * Registers four synchronous bridge commands under plugin:recurrence that turn page arguments into
 * calls on the recurrence layer and turn the results back into JSON. A pattern object from a page
 * is decoded field by field, and a bad field is thrown as a PatternError naming the field and the
 * reason. Other arguments are checked by small helpers that report through Args::fail.
 * patternToRRule and expand require a timeZone; rRuleToPattern and describe fall back to UTC when
 * none is given.
 */
#include "planning/recurrence_commands.h"

#include <algorithm>
#include <cstdio>

#include "planning/recurrence.h"
#include "store/moment.h"

namespace brindle::planning {

namespace asio = boost::asio;
namespace chr = std::chrono;
using bridge::Args;
using bridge::CallContext;
using Json = nlohmann::json;

namespace {

// How many upcoming occurrences patternToRRule returns when the page sends no "preview".
constexpr std::size_t kDefaultPreview = 5;

// A field of a pattern that cannot be used: which one and why.
struct PatternError {
  std::string field;
  std::string what;
};

// Accepts exactly "YYYY-MM-DD", or else any ISO 8601 instant mapped to its local day in `zone`;
// 2026-02-30 fails day.ok() and gives nullopt.
std::optional<chr::year_month_day> read_day(const std::string& text, const TimeZone& zone) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  // A result of 3 means nothing followed the day, so "2026-3-15x" (ten characters, tail 'x',
  // result 4) is refused.
  if (text.size() == 10 && std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) == 3) {
    const chr::year_month_day day{chr::year{y}, chr::month{m}, chr::day{d}};
    return day.ok() ? std::optional(day) : std::nullopt;
  }
  // The date picker's value: midnight of the chosen day in the user's zone.
  if (const auto instant = parse_iso8601(text)) return zone.local_day(*instant);
  return std::nullopt;
}

std::string day_text(chr::year_month_day day) {
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return out;
}

// A missing field and a JSON null both count as absent, so null leaves a field unset.
bool present(const Json& o, const char* field) { return o.contains(field) && !o.at(field).is_null(); }

// Nullopt when absent. A non-integer such as 2.5 or "3" throws, and so does a value outside
// low..high. The value is compared as int64_t before narrowing, so 10000000000 is refused rather
// than wrapped.
std::optional<int> bounded_int(const Json& o, const char* field, int low, int high, const char* what) {
  if (!present(o, field)) return std::nullopt;
  const Json& v = o.at(field);
  if (!v.is_number_integer() || v.get<int64_t>() < low || v.get<int64_t>() > high) throw PatternError{field, what};
  return static_cast<int>(v.get<int64_t>());
}

// Only frequency is required, and interval defaults to 1. Count and until may both be kept;
// pattern_to_rrule then writes COUNT alone.
RecurrencePattern decode_pattern(const Json& o, const TimeZone& zone) {
  RecurrencePattern p;
  if (!o.contains("frequency") || !o["frequency"].is_string() || !frequency_from_name(o["frequency"].get<std::string>()))
    throw PatternError{"frequency", "must be one of daily, weekly, monthly, yearly"};
  p.frequency = *frequency_from_name(o["frequency"].get<std::string>());
  p.interval = bounded_int(o, "interval", 1, kMaxInterval, "must be a whole number from 1 to 1000").value_or(1);
  if (present(o, "weekdays")) {
    const Json& w = o["weekdays"];
    if (!w.is_array()) throw PatternError{"weekdays", "must be a list of whole numbers from 0 (Sunday) to 6"};
    for (const auto& d : w) {
      if (!d.is_number_integer() || d.get<int64_t>() < 0 || d.get<int64_t>() > 6)
        throw PatternError{"weekdays", "must be a list of whole numbers from 0 (Sunday) to 6"};
      const int day = static_cast<int>(d.get<int64_t>());
      // Duplicates are dropped in first-seen order, so [3, 1, 3] becomes [3, 1].
      if (std::find(p.weekdays.begin(), p.weekdays.end(), day) == p.weekdays.end()) p.weekdays.push_back(day);
    }
  }
  p.monthday = bounded_int(o, "monthday", 1, 31, "must be a whole number from 1 to 31");
  p.count = bounded_int(o, "count", 1, kMaxCount, "must be a whole number from 1 to 999");
  if (present(o, "until")) {
    const Json& u = o["until"];
    std::optional<chr::year_month_day> day;
    if (u.is_string()) day = read_day(u.get<std::string>(), zone);
    if (!day) throw PatternError{"until", "must be a date (YYYY-MM-DD or an ISO 8601 instant)"};
    p.until = day;
  }
  return p;
}

// Omits empty weekdays and unset fields. until is written as YYYY-MM-DD, which read_day's first
// branch reads back unchanged.
Json encode_pattern(const RecurrencePattern& p) {
  Json out = {{"frequency", frequency_name(p.frequency)}, {"interval", p.interval}};
  if (!p.weekdays.empty()) out["weekdays"] = p.weekdays;
  if (p.monthday) out["monthday"] = *p.monthday;
  if (p.count) out["count"] = *p.count;
  if (p.until) out["until"] = day_text(*p.until);
  return out;
}

// With `required` false and no timeZone argument, UTC is used. A timeZone that is present is
// always checked, even when not required.
TimeZone zone_of(const Args& a, bool required) {
  if (!required && !a.has("timeZone")) return TimeZone::utc();
  const std::string name = a.string("timeZone");
  auto zone = TimeZone::named(name);
  // Named in the error, so that a page whose browser reports an unusual zone says which one.
  if (!zone)
    a.fail("timeZone", "must be an IANA time zone name such as Europe/Paris (\"" + name.substr(0, 64) +
                           "\" is not a zone this system knows)");
  return *zone;
}

Moment moment_of(const Args& a, const char* field) {
  auto m = parse_iso8601(a.string(field));
  if (!m) a.fail(field, "must be an ISO 8601 instant");
  return *m;
}

// 0 is allowed and makes expand_rrule return an empty list. The upper bound is
// kDefaultOccurrenceLimit (100), which matches the message.
std::size_t limit_of(const Args& a, const char* field, std::size_t fallback) {
  if (!a.has(field)) return fallback;
  const int64_t n = a.integer(field);
  if (n < 0 || n > static_cast<int64_t>(kDefaultOccurrenceLimit)) a.fail(field, "must be a whole number from 0 to 100");
  return static_cast<std::size_t>(n);
}

// English when no "language" is given; any code other than "fr" or "en" fails.
Language language_of(const Args& a) {
  if (!a.has("language")) return Language::kEnglish;
  const std::string l = a.string("language");
  if (l == "fr") return Language::kFrench;
  if (l == "en") return Language::kEnglish;
  a.fail("language", "must be \"fr\" or \"en\"");
}

Json instants(const std::vector<Moment>& list) {
  Json out = Json::array();
  for (const auto& m : list) out.push_back(format_iso8601(m));
  return out;
}

}  // namespace

void register_recurrence_commands(bridge::CommandRegistry& r) {
  // The zone is read before the pattern because an ISO instant given as until is turned into a
  // local day of that zone. The preview runs from start up to Moment::max(), so it stops only at
  // COUNT, UNTIL or the preview limit. The description here is always French.
  r.add_sync("plugin:recurrence|patternToRRule", [](const CallContext&, const Args& a) -> Json {
    const TimeZone zone = zone_of(a, true);
    const Json& object = a.object("pattern");
    RecurrencePattern pattern;
    try {
      pattern = decode_pattern(object, zone);
    } catch (const PatternError& e) {
      a.fail(("pattern." + e.field).c_str(), e.what);
    }
    const Moment start = a.has("start") ? moment_of(a, "start")
                                        : chr::floor<chr::seconds>(chr::system_clock::now());
    const std::size_t preview = limit_of(a, "preview", kDefaultPreview);
    const std::string rule = pattern_to_rrule(pattern, start, zone);
    // The stored text keeps whole seconds, so the preview starts from the same second.
    const auto next = expand_rrule(rule, chr::floor<chr::seconds>(start), Moment::max(), zone, preview);
    return {{"rule", rule}, {"description", describe(pattern, Language::kFrench)}, {"next", instants(next)}};
  });

  r.add_sync("plugin:recurrence|rRuleToPattern", [](const CallContext&, const Args& a) -> Json {
    const std::string rule = a.string("rule");
    // An unreadable rule, or one whose frequency is not one of the four, gives JSON null rather
    // than a failure.
    const auto pattern = rrule_to_pattern(rule, zone_of(a, false));
    return pattern ? encode_pattern(*pattern) : Json(nullptr);
  });

  r.add_sync("plugin:recurrence|expand", [](const CallContext&, const Args& a) -> Json {
    const std::string rule = a.string("rule");
    const Moment from = moment_of(a, "from"), to = moment_of(a, "to");
    const std::size_t limit = limit_of(a, "limit", kDefaultOccurrenceLimit);
    return instants(expand_rrule(rule, from, to, zone_of(a, true), limit));
  });

  r.add_sync("plugin:recurrence|describe", [](const CallContext&, const Args& a) -> Json {
    const Language language = language_of(a);
    const TimeZone zone = zone_of(a, false);
    // A rule takes precedence when both rule and pattern are sent. Unlike patternToRRule, a bad
    // pattern gives the invalid-recurrence sentence instead of failing the call.
    if (a.has("rule")) return describe_rule(a.string("rule"), zone, language);
    if (!a.has("pattern")) a.fail("pattern", "or rule is required");
    try {
      return describe(decode_pattern(a.object("pattern"), zone), language);
    } catch (const PatternError&) {
      return language == Language::kFrench ? "Récurrence invalide" : "Invalid recurrence";
    }
  });
}

}  // namespace brindle::planning
