// PomodoroSettings: the timer's settings, kept as JSON under "pomodoro_settings" in the core's
// settings. Pure values, any thread.
//
// A stored value is merged over the defaults field by field: a field that is missing, of the
// wrong type or out of range takes its default, so a hand-edited or older value never breaks the
// timer (text that is not a JSON object leaves every default).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace brindle::planning {

struct PomodoroSettings {
  int workDuration = 25;        // minutes, 1 to 120
  int shortBreakDuration = 5;   // minutes, 1 to 30
  int longBreakDuration = 15;   // minutes, 1 to 60
  bool autoStartBreaks = false;
  bool autoStartPomodoros = false;
  bool soundEnabled = true;
  bool notificationsEnabled = true;

  // The defaults with every readable, in-range field of `stored` over them.
  static PomodoroSettings from_stored(const std::string& stored);
  // These settings with `changes` applied. Throws brindle::Error("invalid_input") naming the first
  // unknown, mistyped or out-of-range field; nothing is applied then.
  PomodoroSettings merged(const nlohmann::json& changes) const;
  nlohmann::json to_json() const;
};

}  // namespace brindle::planning
