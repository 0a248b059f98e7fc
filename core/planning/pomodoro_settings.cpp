/*
 * Reads, validates and writes the Pomodoro settings through two tables: minute fields with
 * inclusive bounds, and boolean flags. Each table entry pairs a JSON key with a pointer to the
 * member it sets. from_stored applies stored text leniently over the defaults, and merged applies
 * changes strictly to a copy. to_json writes every table field back under the same keys, so the
 * tables are the single list of fields that both reading and writing walk.
 */
#include "planning/pomodoro_settings.h"

#include "bridge/error.h"

namespace brindle::planning {

using Json = nlohmann::json;

namespace {

// A bounded integer setting: its JSON key, the member it sets, and its inclusive lowest and
// highest values.
struct Range {
  const char* name;
  int PomodoroSettings::*field;
  int min, max;
};
// A field added to either table is read by apply and written by to_json with no other change.
constexpr Range kRanges[] = {{"workDuration", &PomodoroSettings::workDuration, 1, 120},
                             {"shortBreakDuration", &PomodoroSettings::shortBreakDuration, 1, 30},
                             {"longBreakDuration", &PomodoroSettings::longBreakDuration, 1, 60}};

struct Flag {
  const char* name;
  bool PomodoroSettings::*field;
};
constexpr Flag kFlags[] = {{"autoStartBreaks", &PomodoroSettings::autoStartBreaks},
                           {"autoStartPomodoros", &PomodoroSettings::autoStartPomodoros},
                           {"soundEnabled", &PomodoroSettings::soundEnabled},
                           {"notificationsEnabled", &PomodoroSettings::notificationsEnabled}};

// Applies the readable fields of `changes`; with `strict`, the first unreadable one throws.
void apply(PomodoroSettings& s, const Json& changes, bool strict) {
  // A key that matches neither table is unknown. In strict mode the first bad key throws, after
  // earlier keys were applied to the same object.
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    bool known = false;
    for (const auto& r : kRanges)
      if (it.key() == r.name) {
        known = true;
        const Json& v = *it;
        // A whole number, also when written 25.0.
        const bool whole = v.is_number_integer() || (v.is_number_float() && v.get<double>() == static_cast<long long>(v.get<double>()));
        const long long n = whole ? (v.is_number_integer() ? v.get<long long>() : static_cast<long long>(v.get<double>())) : 0;
        // workDuration 0 or 121 fails the bounds; in lenient mode the field keeps its current
        // value.
        if (whole && n >= r.min && n <= r.max) s.*r.field = static_cast<int>(n);
        else if (strict)
          throw Error("invalid_input", std::string(r.name) + " must be a whole number from " + std::to_string(r.min) +
                                           " to " + std::to_string(r.max));
      }
    for (const auto& f : kFlags)
      if (it.key() == f.name) {
        known = true;
        if (it->is_boolean()) s.*f.field = it->get<bool>();
        else if (strict) throw Error("invalid_input", std::string(f.name) + " must be true or false");
      }
    if (!known && strict) throw Error("invalid_input", "Unknown Pomodoro setting: " + it.key());
  }
}

}  // namespace

PomodoroSettings PomodoroSettings::from_stored(const std::string& stored) {
  PomodoroSettings s;
  // With exceptions off, unparsable text yields a non-object value, so every default is kept.
  const Json parsed = Json::parse(stored, nullptr, false);
  if (parsed.is_object()) apply(s, parsed, false);
  return s;
}

PomodoroSettings PomodoroSettings::merged(const Json& changes) const {
  if (!changes.is_object()) throw Error("invalid_input", "Pomodoro settings must be an object");
  // Changes go onto a copy, so a throw in apply leaves these settings untouched.
  PomodoroSettings s = *this;
  apply(s, changes, true);
  return s;
}

Json PomodoroSettings::to_json() const {
  Json out = Json::object();
  for (const auto& r : kRanges) out[r.name] = this->*r.field;
  for (const auto& f : kFlags) out[f.name] = this->*f.field;
  return out;
}

}  // namespace brindle::planning
