/*
 * Registers the bridge commands of the reminders and Pomodoro groups. Each handler is a coroutine
 * that reads its arguments, checks what the store does not, and forwards to the store. The store
 * is fetched through the given accessor on every call rather than held, so each call acts on
 * whatever store the accessor returns at that moment. Commands that only act return null, and
 * argument errors are reported through fail with the field's name.
 */
#include "planning/reminders_commands.h"

namespace brindle::planning {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

namespace {

// An absent timeZone means UTC; a name that TimeZone::named does not know is reported against the
// timeZone field.
TimeZone zone_of(const Args& a) {
  if (!a.has("timeZone")) return TimeZone::utc();
  auto zone = TimeZone::named(a.string("timeZone"));
  if (!zone) a.fail("timeZone", "must be an IANA time zone name such as Europe/Paris");
  return *zone;
}

// Moves each row into a JSON array; an empty vector gives [] rather than null.
Json list_of(std::vector<Json> rows) {
  Json out = Json::array();
  for (auto& r : rows) out.push_back(std::move(r));
  return out;
}

}  // namespace

void register_reminders_commands(bridge::CommandRegistry& r, std::function<RemindersStore&()> store) {
  r.add("plugin:reminders|state", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return store().state();
  });
  r.add("plugin:reminders|fetchReminders", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await store().fetch_reminders();
    co_return nullptr;
  });
  r.add("plugin:reminders|addReminder", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json reminder = a.object("reminder");
    // The store checks the fields and returns the new id, which becomes the reply.
    co_return co_await store().add_reminder(std::move(reminder));
  });
  r.add("plugin:reminders|updateReminder", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    co_await store().update_reminder(std::move(id), std::move(changes));
    co_return nullptr;
  });
  r.add("plugin:reminders|deleteReminder", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await store().delete_reminder(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:reminders|dismissReminder", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await store().dismiss_reminder(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:reminders|getUpcomingReminders", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // hours defaults to 24; the store answers a negative or non-finite value with an empty list
    // rather than an error.
    const double hours = a.has("hours") ? a.number("hours") : 24.0;
    co_return list_of(store().get_upcoming_reminders(hours));
  });
  r.add("plugin:reminders|syncReminders", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await store().sync_reminders();
    co_return nullptr;
  });
}

void register_pomodoro_commands(bridge::CommandRegistry& r, std::function<PomodoroStore&()> store) {
  r.add("plugin:pomodoro|state", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return store().state();
  });
  r.add("plugin:pomodoro|startWork", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    store().start_work(a.optional_string("taskId"));
    co_return nullptr;
  });
  r.add("plugin:pomodoro|startBreak", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    const std::string type = a.string("type");
    // Only the two exact texts pass; any other type is reported before the store is touched.
    if (type != "short" && type != "long") a.fail("type", "must be short or long");
    store().start_break(type);
    co_return nullptr;
  });
  using Action = void (PomodoroStore::*)();
  // The five argument-free actions share one handler form: each entry pairs a command name with a
  // PomodoroStore member, which is called through the pointer on the store fetched at each call.
  const std::pair<const char*, Action> actions[] = {{"plugin:pomodoro|pause", &PomodoroStore::pause},
                                                    {"plugin:pomodoro|resume", &PomodoroStore::resume},
                                                    {"plugin:pomodoro|stop", &PomodoroStore::stop},
                                                    {"plugin:pomodoro|skip", &PomodoroStore::skip},
                                                    {"plugin:pomodoro|reset", &PomodoroStore::reset}};
  for (const auto& [name, action] : actions)
    r.add(name, [store, action](const CallContext&, const Args&) -> asio::awaitable<Json> {
      (store().*action)();
      co_return nullptr;
    });
  r.add("plugin:pomodoro|updateSettings", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // One store reference serves both the update and the reply, so the reply shows the settings
    // just after this change.
    PomodoroStore& s = store();
    s.update_settings(a.object("changes"));
    co_return s.settings().to_json();
  });
  r.add("plugin:pomodoro|setFocusMode", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    store().set_focus_mode(a.boolean("enabled"));
    co_return nullptr;
  });
  r.add("plugin:pomodoro|getSessions", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // limit defaults to 50 and must lie in 1..1000 before the cast to size_t, so a negative value
    // never wraps to a huge count.
    const std::int64_t limit = a.has("limit") ? a.integer("limit") : 50;
    if (limit < 1 || limit > 1000) a.fail("limit", "must be from 1 to 1000");
    co_return list_of(store().get_sessions(static_cast<std::size_t>(limit)));
  });
  r.add("plugin:pomodoro|getTodayStats", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // Both statistics commands go through zone_of, so a missing timeZone falls back to UTC for
    // each.
    co_return store().get_today_stats(zone_of(a));
  });
  r.add("plugin:pomodoro|getStatistics", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return store().statistics(zone_of(a));
  });
}

}  // namespace brindle::planning
