// Recurrence: the simple repetition pattern users build in the recurrence dialog, its stored
// RFC 5545 form, the expansion of a stored rule into occurrences and the sentence that shows a
// rule back to the user. The occurrence arithmetic is libical's; this unit is the layer over it.
//
// Stored rule text, two lines joined by "\n":
//   DTSTART:20260316T080000Z
//   RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE;COUNT=10
// with the parts always in the order FREQ, INTERVAL, BYDAY, BYMONTHDAY, then COUNT or UNTIL.
//
// Every computation that depends on the calendar is made in the user's own time zone (an IANA
// name, "Europe/Paris"): a Monday is the user's Monday and a 09:00 rule stays at 09:00 local
// time across daylight-saving changes, although the text holds UTC instants. An end date covers
// its whole local day: a daily 09:00 rule until 15 March has an occurrence on 15 March.
//
// Pure functions over immutable values; safe on any thread that libical's zone cache allows
// (the core calls them on the core thread only).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/moment.h"

struct _icaltimezone;

namespace brindle::planning {

// A time zone known to the system's zone database. Cheap to copy; the zone data itself is
// libical's and lives for the process.
class TimeZone {
 public:
  // "UTC", "Europe/Paris", "America/New_York", ...; nullopt for a name the zone database does not
  // hold or that is not shaped like an IANA name (no "..", no leading "/").
  static std::optional<TimeZone> named(std::string_view name);
  static TimeZone utc();

  const std::string& name() const { return name_; }
  _icaltimezone* handle() const { return zone_; }

  // The local calendar day of `moment` in this zone.
  std::chrono::year_month_day local_day(Moment moment) const;
  // The instant at which the local wall time `day` + `time_of_day` occurs in this zone (a wall
  // time skipped by a daylight-saving change moves forward by the gap).
  Moment instant_of(std::chrono::year_month_day day, std::chrono::seconds time_of_day) const;

 private:
  TimeZone(std::string name, _icaltimezone* zone) : name_(std::move(name)), zone_(zone) {}
  std::string name_;
  _icaltimezone* zone_;
};

enum class Frequency { kDaily, kWeekly, kMonthly, kYearly };

struct RecurrencePattern {
  Frequency frequency = Frequency::kWeekly;
  int interval = 1;                                    // every n units, 1 to kMaxInterval
  std::vector<int> weekdays;                           // 0 Sunday ... 6 Saturday, in the user's order
  std::optional<int> monthday;                         // 1 to 31
  std::optional<int> count;                            // number of occurrences, 1 to kMaxCount when built
  std::optional<std::chrono::year_month_day> until;    // last possible local day; ignored with count

  bool operator==(const RecurrencePattern&) const = default;
};

inline constexpr int kMaxInterval = 1000;
// The most occurrences a pattern built by the user may ask for (a rule read from elsewhere may
// carry more; it is expanded and described as written).
inline constexpr int kMaxCount = 999;
inline constexpr std::size_t kDefaultOccurrenceLimit = 100;

// "daily", "weekly", "monthly", "yearly" and back (nullopt for anything else).
const char* frequency_name(Frequency f);
std::optional<Frequency> frequency_from_name(std::string_view name);

// The stored text of `pattern` starting at `start` (seconds are kept, milliseconds dropped).
// UNTIL is the last second of the local day `until` in `zone`. The pattern must be valid
// (see valid_pattern); an invalid one still gives text, but not a meaningful one.
std::string pattern_to_rrule(const RecurrencePattern& pattern, Moment start, const TimeZone& zone);

// True when every field is in its range (interval 1..kMaxInterval, weekdays 0..6, monthday
// 1..31, count >= 1, until a real calendar day).
bool valid_pattern(const RecurrencePattern& pattern);

// Reads a stored text (or a bare "FREQ=..." rule): the pattern it describes, with what RFC 5545
// fills in from DTSTART (a weekly rule without BYDAY repeats on DTSTART's local weekday; monthly
// and yearly rules without BYMONTHDAY on its local day of the month). nullopt when the text cannot
// be read or its frequency is none of the four above (HOURLY, ...). A text without DTSTART starts
// now, as RFC 5545 readers do.
std::optional<RecurrencePattern> rrule_to_pattern(std::string_view rule, const TimeZone& zone);

// Every occurrence of the stored text from `from` to `to`, both included, in time order, at most
// `limit` of them. Weekdays, month days and wall-clock times are those of `zone`. An unreadable
// text gives an empty list; so does `to` before `from`.
std::vector<Moment> expand_rrule(std::string_view rule, Moment from, Moment to, const TimeZone& zone,
                                 std::size_t limit = kDefaultOccurrenceLimit);

enum class Language { kFrench, kEnglish };

// "Hebdomadaire le Lun, Mer, 10 fois", "Tous les 2 mois le 1er", "Every 2 weeks on Mon, until
// 3/15/2026"; "Récurrence invalide" / "Invalid recurrence" for a pattern that is not valid.
std::string describe(const RecurrencePattern& pattern, Language language);
// The same for a stored text; an unreadable one gives "Récurrence invalide" / "Invalid recurrence".
std::string describe_rule(std::string_view rule, const TimeZone& zone, Language language);

}  // namespace brindle::planning
