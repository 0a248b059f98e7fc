// Bridge bindings of the reminders store (group "reminders") and of the Pomodoro store (group
// "pomodoro"); arguments are one object, records keep their snake_case fields:
//   plugin:reminders|state                {}                      -> {list, loading, error}
//   plugin:reminders|fetchReminders       {}                      -> null
//   plugin:reminders|addReminder          {reminder}              -> the new id
//   plugin:reminders|updateReminder       {id, changes}           -> null
//   plugin:reminders|deleteReminder       {id}                    -> null
//   plugin:reminders|dismissReminder      {id}                    -> null
//   plugin:reminders|getUpcomingReminders {hours?}                -> [reminder]
//   plugin:reminders|syncReminders        {}                      -> null
//   plugin:pomodoro|state                 {}                      -> {list, loading, error, status, ...}
//   plugin:pomodoro|startWork             {taskId?}               -> null
//   plugin:pomodoro|startBreak            {type: "short"|"long"}  -> null
//   plugin:pomodoro|pause, resume, stop, skip, reset  {}          -> null
//   plugin:pomodoro|updateSettings        {changes}               -> the settings
//   plugin:pomodoro|setFocusMode          {enabled}               -> null
//   plugin:pomodoro|getSessions           {limit?}                -> [session]
//   plugin:pomodoro|getTodayStats         {timeZone?}             -> {totalSessions, totalMinutes}
//   plugin:pomodoro|getStatistics         {timeZone}              -> the statistics page's view model
// Events: "store:reminders", "store:pomodoro" (store events), "pomodoro:phaseEnd",
// "notification:show" (serve mode: one page shows it).
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "planning/pomodoro_store.h"
#include "planning/reminders_store.h"

namespace brindle::planning {

void register_reminders_commands(bridge::CommandRegistry& registry, std::function<RemindersStore&()> store);
void register_pomodoro_commands(bridge::CommandRegistry& registry, std::function<PomodoroStore&()> store);

}  // namespace brindle::planning
