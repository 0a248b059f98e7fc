// Bridge bindings of the calendar: the time-block store (group "timeblocks") and the calendar's
// own computations (group "calendar": the events of a visible period, the iCalendar export).
// Arguments are decoded here; the work is the store's and calendar_events / ics_export's.
//   plugin:timeblocks|state            {}                                  -> {list, loading, error}
//   plugin:timeblocks|fetchTimeBlocks  {}                                  -> null
//   plugin:timeblocks|addTimeBlock     {block}                             -> the stored block
//   plugin:timeblocks|updateTimeBlock  {id, changes}                       -> the stored block
//   plugin:timeblocks|deleteTimeBlock  {id}                                -> null
//   plugin:timeblocks|syncTimeBlocks   {}                                  -> null
//   plugin:timeblocks|detectConflicts  {start, end, excludeId?}            -> [blocks]
//   plugin:calendar|events             {view, date, timeZone, filters?}    -> {start, end, events}
//   plugin:calendar|exportICalendar    {timeZone}                          -> {fileName, content}
// `date` is the selected local day "YYYY-MM-DD"; `timeZone` the user's IANA zone.
// Event: "store:timeblocks", one change per event (store/store_events.h).
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "calendar/time_blocks_store.h"
#include "planning/tasks_store.h"

namespace brindle::calendar {

void register_calendar_commands(bridge::CommandRegistry& r, std::function<TimeBlocksStore&()> blocks,
                                std::function<planning::TasksStore&()> tasks);

}  // namespace brindle::calendar
