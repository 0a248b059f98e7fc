/*
 * Registers the time-block and calendar commands. Each handler decodes its arguments with Args and
 * reaches the stores through the passed getters at call time. Store commands await the store's
 * asynchronous operations, while detectConflicts, events and exportICalendar answer at once from
 * local records. The helpers treat a.fail as leaving the function, since nothing useful follows
 * it.
 */
#include "calendar/calendar_commands.h"

#include <cstdio>

#include "calendar/calendar_events.h"
#include "calendar/ics_export.h"

namespace brindle::calendar {

namespace asio = boost::asio;
namespace chr = std::chrono;
using bridge::Args;
using bridge::CallContext;

namespace {

planning::TimeZone zone_of(const Args& a) {
  // The page's IANA zone name; an unknown one is refused before the optional is dereferenced.
  const std::string name = a.string("timeZone");
  auto zone = planning::TimeZone::named(name);
  if (!zone) a.fail("timeZone", "must be an IANA time zone name such as Europe/Paris");
  return *zone;
}

Moment moment_of(const Args& a, const char* field) {
  // Instants arrive as ISO 8601 text; an unparsable one is refused and names its field.
  auto m = parse_iso8601(a.string(field));
  if (!m) a.fail(field, "must be an ISO 8601 instant");
  return *m;
}

chr::year_month_day day_of(const Args& a, const char* field) {
  const std::string text = a.string(field);
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  // The text must be ten characters with three fields and no trailing character: "2024-03-07"
  // converts 3, while "2024-3-07x", also ten long, fills tail and converts 4. ok() then refuses
  // impossible days such as 2023-02-29.
  if (text.size() == 10 && std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) == 3) {
    const chr::year_month_day day{chr::year{y}, chr::month{m}, chr::day{d}};
    if (day.ok()) return day;
  }
  // Reached for malformed text or an impossible date.
  a.fail(field, "must be a date YYYY-MM-DD");
}

CalendarFilters filters_of(const Args& a) {
  CalendarFilters f;
  // Without filters every flag stays true; listed keys must be booleans, absent keys keep their
  // default, and unknown keys are ignored.
  if (!a.has("filters")) return f;
  const Json& o = a.object("filters");
  const std::pair<const char*, bool*> fields[] = {{"showTasks", &f.show_tasks},
                                                  {"showTimeBlocks", &f.show_time_blocks},
                                                  {"showHighPriority", &f.show_high_priority},
                                                  {"showMediumPriority", &f.show_medium_priority},
                                                  {"showLowPriority", &f.show_low_priority}};
  for (const auto& [name, flag] : fields) {
    if (!o.contains(name)) continue;
    // The error names the nested path, for example "filters.showTasks".
    if (!o[name].is_boolean()) a.fail((std::string("filters.") + name).c_str(), "must be true or false");
    *flag = o[name].get<bool>();
  }
  return f;
}

Json list_of(std::vector<Json> rows) {
  // An empty vector gives [] rather than null.
  Json out = Json::array();
  for (auto& r : rows) out.push_back(std::move(r));
  return out;
}

}  // namespace

void register_calendar_commands(bridge::CommandRegistry& r, std::function<TimeBlocksStore&()> blocks,
                                std::function<planning::TasksStore&()> tasks) {
  r.add("plugin:timeblocks|state", [blocks](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return blocks().state();
  });
  r.add("plugin:timeblocks|fetchTimeBlocks", [blocks](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await blocks().fetch_time_blocks();
    co_return nullptr;
  });
  r.add("plugin:timeblocks|addTimeBlock", [blocks](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // The block and the other arguments are copied into locals before the store is awaited, so the
    // coroutine keeps its own values.
    Json block = a.object("block");
    co_return co_await blocks().add_time_block(std::move(block));
  });
  r.add("plugin:timeblocks|updateTimeBlock", [blocks](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    co_return co_await blocks().update_time_block(std::move(id), std::move(changes));
  });
  r.add("plugin:timeblocks|deleteTimeBlock", [blocks](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await blocks().delete_time_block(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:timeblocks|syncTimeBlocks", [blocks](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await blocks().sync_time_blocks();
    co_return nullptr;
  });
  r.add_sync("plugin:timeblocks|detectConflicts", [blocks](const CallContext&, const Args& a) -> Json {
    // Both bounds must parse; excludeId may be absent.
    const Moment start = moment_of(a, "start"), end = moment_of(a, "end");
    return list_of(blocks().detect_conflicts(start, end, a.optional_string("excludeId")));
  });

  r.add_sync("plugin:calendar|events", [blocks, tasks](const CallContext&, const Args& a) -> Json {
    const std::string view = a.string("view");
    const auto zone = zone_of(a);
    // Zone and date are decoded before the view is checked. For example, "week" with 2024-03-07, a
    // Thursday, spans local Monday 03-04 00:00 to Sunday 03-10 23:59:59.999.
    const auto range = visible_range(view, day_of(a, "date"), zone);
    if (!range) a.fail("view", "must be one of month, week, day, agenda");
    const CalendarFilters filters = filters_of(a);
    return {{"start", format_iso8601(range->start)},
            {"end", format_iso8601(range->end)},
            {"events", list_of(combine_calendar_events(tasks().for_calendar(range->start, range->end), blocks().blocks(), filters, *range, zone))}};
  });
  r.add_sync("plugin:calendar|exportICalendar", [blocks, tasks](const CallContext&, const Args& a) -> Json {
    IcsOptions o;
    o.zone = zone_of(a);
    // One millisecond-truncated clock reading feeds both the file name and the export.
    o.now = chr::time_point_cast<chr::milliseconds>(chr::system_clock::now());
    return {{"fileName", export_file_name(o.now, o.zone)},
            {"content", export_icalendar(tasks().tasks(), blocks().blocks(), o)}};
  });
}

}  // namespace brindle::calendar
