/*
 * Builds one store context and every planning store over it, and registers their command groups on
 * the core runtime. make_context turns the store services into the context's callbacks: current
 * user, event emission, embedding requests, and audit hooks when an audit service is given. Stores
 * builds each store over that one context, routes note and task folder links through the folder
 * store, and adds extra replay steps to the manual sync. register_store_groups keeps a single
 * Stores behind a shared holder that the first getter call fills, so every command group reaches
 * the same stores. It also posts the reminder delivery and the themes store to start on the core
 * thread.
 */
#include "planning/stores.h"

#include "accounts/audit_service.h"
#include "store/data_dir.h"

#include <spdlog/spdlog.h>

namespace brindle::planning {

namespace {

// The lambdas capture `s` and `io` by reference, so the services and the io_context must outlive
// the returned context and every store built over it; embedding requests are fire-and-forget and
// nothing waits for their outcome.
store::StoreContext make_context(boost::asio::io_context& io, store::StoreServices& s, accounts::AuditService* audit) {
  store::StoreContext ctx{io, store::db(), s.client(), s.queue(), s.online()};
  ctx.user_id = [&s] { return s.auth().user_id(); };
  ctx.emit = [&s](const std::string& event, const Json& payload) { s.emit(event, payload); };
  ctx.embed = [&s, &io](const std::string& type, const std::string& id) {
    s.ai().fire_and_forget(io, "/api/embeddings/generate", {{"resourceType", type}, {"resourceId", id}});
  };
  // With a null audit service the three audit hooks stay unset; each set hook hands the service's
  // log coroutine to fire and returns without waiting for it.
  if (audit) {
    ctx.audit.log_create = [audit](const std::string& type, const std::string& id, Json values) {
      audit->fire(audit->log_create(type, id, std::move(values)));
    };
    ctx.audit.log_update = [audit](const std::string& type, const std::string& id, Json old_v, Json new_v) {
      audit->fire(audit->log_update(type, id, std::move(old_v), std::move(new_v)));
    };
    ctx.audit.log_delete = [audit](const std::string& type, const std::string& id, Json old_v) {
      audit->fire(audit->log_delete(type, id, std::move(old_v)));
    };
  }
  return ctx;
}

}  // namespace

// Members are initialised in declaration order, which this list follows: ctx_ first because every
// store takes it, the stores before sync_, delivery_ and the others that hold references or
// pointers to them, and speech_ before voice_notes_, which dereferences it.
Stores::Stores(boost::asio::io_context& io, store::StoreServices& services, accounts::AuditService* audit,
               HostReach host)
    : ctx_(make_context(io, services, audit)),
      folders_(ctx_),
      tags_(ctx_),
      notes_(ctx_,
             [this](std::string note_id, std::string folder_id) -> boost::asio::awaitable<void> {
               // Any error from linking the new note to its folder is swallowed here, so it never
               // reaches the caller of the note store.
               try {
                 co_await folders_.add_link("note", std::move(note_id), std::move(folder_id));
               } catch (...) {
               }
             }),
      tasks_(ctx_, [this](std::string task_id, std::string folder_id) -> boost::asio::awaitable<void> {
        // As for notes, an error while linking the task to its folder is dropped.
        try {
          co_await folders_.add_link("task", std::move(task_id), std::move(folder_id));
        } catch (...) {
        }
      }),
      reminders_(ctx_),
      delivery_(ctx_, reminders_, host.notify, DeliveryOptions{.can_notify = host.can_notify}),
      pomodoro_(ctx_, services.settings(), host.notify, PomodoroOptions{.emit_one = host.emit_one}),
      sharing_(ctx_),
      notifications_(ctx_, services.auth()),
      sync_(ctx_, folders_, notes_, tasks_, tags_, &reminders_, &pomodoro_, &sharing_),
      templates_(ctx_, folders_, tasks_, notes_, &services.ai()),
      boards_(ctx_, tasks_),
      services_(services),
      auth_listener_(store::end_sessions_with(services.auth(), ctx_)),
      time_blocks_(ctx_),
      speech_(voice::speech_to_text_from_env(services.ai(), services.transport())),
      voice_notes_(ctx_, notes_, services.ai(), *speech_, voice::VoiceOptions{.audio_dir = store::data_dir() / "voice-notes"}) {
  // "Sync" also sends the template, favourite and usage writes that are still queued.
  sync_.add_replay([this]() -> boost::asio::awaitable<void> { co_await templates_.sync_templates(); });
  // ... and the time blocks' queued writes, then the backend's blocks.
  sync_.add_replay([this]() -> boost::asio::awaitable<void> {
    auto report = co_await time_blocks_.replay_time_blocks();
    spdlog::info("[Sync] replayed: {} time block entries sent", report.sent);
    co_await time_blocks_.sync_time_blocks();
  });
  // ... and the boards' and columns' queued writes, then the backend's copies.
  sync_.add_replay([this]() -> boost::asio::awaitable<void> {
    co_await boards_.sync_boards();
    co_await boards_.sync_columns();
  });
  // "Sync" uploads the recordings kept on this device and replays their records.
  sync_.add_replay([this]() -> boost::asio::awaitable<void> {
    auto report = co_await voice_notes_.sync_voice_notes();
    spdlog::info("[Sync] replayed: {} voice note entries sent", report.sent);
  });
}

// Removes the auth listener registered in the constructor, so the auth service no longer calls
// into these stores once they are destroyed.
Stores::~Stores() { services_.auth().unsubscribe(auth_listener_); }

}  // namespace brindle::planning

#include "boards/boards_commands.h"
#include "bridge/core_runtime.h"
#include "insight/insight_commands.h"
#include "templates/templates_commands.h"
#include "calendar/calendar_commands.h"
#include "notes/note_ai_commands.h"
#include "notes/note_templates.h"
#include "notes/notes_commands.h"
#include "planning/reminders_commands.h"
#include "planning/sync_commands.h"
#include "planning/task_ai_commands.h"
#include "planning/tasks_commands.h"
#include "profile/profile_commands.h"
#include "sharing/sharing_commands.h"
#include "voice/voice_notes_commands.h"

namespace brindle::planning {

namespace {
// The profile getter's replay step calls this with the themes store, which lives inside the
// ProfileParts held by that getter.
boost::asio::awaitable<void> replay_themes(profile::ThemesStore& themes) { co_await themes.sync_themes(); }
}  // namespace

void register_store_groups(bridge::CoreRuntime& core, store::StoreServices& services, accounts::AuditService* audit,
                           SystemNotifier notify) {
  // One holder is shared by every getter below: the first call to get() builds the Stores, and all
  // command groups then see that same instance for as long as any getter copy lives.
  auto holder = std::make_shared<std::unique_ptr<Stores>>();
  auto& io = core.context();
  HostReach host;
  auto& hub = core.events();
  // The desktop's notification service when there is one, else the one page that shows it.
  host.notify = [notify, &hub](const Json& n) {
    try {
      if (notify && notify(n)) return true;
    } catch (...) {
    }
    return hub.emit_one("notification:show", n);
  };
  // Whether a native notifier exists is fixed at registration; listening pages are counted anew at
  // each call.
  host.can_notify = [has_native = static_cast<bool>(notify), &hub] {
    return has_native || hub.listener_count("notification:show") > 0;
  };
  host.emit_one = [&hub](const std::string& event, const Json& payload) { return hub.emit_one(event, payload); };
  auto get = [holder, &io, &services, audit, host]() -> Stores& {
    if (!*holder) *holder = std::make_unique<Stores>(io, services, audit, host);
    return **holder;
  };
  register_reminders_commands(core.registry(), [get]() -> RemindersStore& { return get().reminders(); });
  register_pomodoro_commands(core.registry(), [get]() -> PomodoroStore& { return get().pomodoro(); });
  // Reminders are delivered while the application runs, whatever page is open.
  core.post([get] {
    try {
      get().delivery().start();
    } catch (const std::exception& e) {
      spdlog::error("[Reminders] the delivery could not start: {}", e.what());
    }
  });
  register_tasks_commands(core.registry(), [get]() -> TasksStore& { return get().tasks(); });
  boards::register_boards_commands(core.registry(), [get]() -> boards::BoardsStore& { return get().boards(); });
  notes::register_notes_commands(
      core.registry(), [get]() -> notes::NotesStore& { return get().notes(); },
      [get]() -> notes::FoldersStore& { return get().folders(); }, [get]() -> notes::TagsStore& { return get().tags(); });
  notes::register_note_template_commands(core.registry());
  register_sync_commands(core.registry(), [get]() -> ManualSync& { return get().sync(); });
  // The profile page and the themes store, over the same context; "Sync" replays the themes too.
  auto profile_parts = std::make_shared<std::unique_ptr<profile::ProfileParts>>();
  // Built at its first call, and the themes replay is added to the manual sync only then, so it is
  // registered once.
  auto parts = [get, profile_parts]() -> profile::ProfileParts& {
    if (!*profile_parts) {
      *profile_parts = std::make_unique<profile::ProfileParts>(get().context());
      get().sync().add_replay([themes = &(*profile_parts)->themes] { return replay_themes(*themes); });
    }
    return **profile_parts;
  };
  profile::register_profile_commands(
      core.registry(), [parts]() -> profile::ProfileService& { return parts().profile; },
      [parts]() -> profile::ThemesStore& { return parts().themes; });
  // Builds the profile parts early on the core thread, which also registers the themes replay
  // before any sync command runs; errors are only logged.
  core.post([parts] {
    try {
      parts();
    } catch (const std::exception& e) {
      spdlog::error("[Profile] the themes store could not start: {}", e.what());
    }
  });
  sharing::register_sharing_commands(
      core.registry(), [get]() -> sharing::SharingStore& { return get().sharing(); },
      [get]() -> sharing::NotificationsStore& { return get().notifications(); });
  voice::register_voice_notes_commands(core.registry(), [get]() -> voice::VoiceNotesStore& { return get().voice_notes(); });
  // The tasks page's AI helpers write through the same tasks and folder stores.
  auto task_ai = std::make_shared<std::unique_ptr<TaskAi>>();
  // Built at its first call over the shared tasks and folder stores, so its writes go through the
  // same stores the tasks commands use.
  register_task_ai_commands(core.registry(), [get, task_ai, &services]() -> TaskAi& {
    if (!*task_ai) *task_ai = std::make_unique<TaskAi>(services.ai(), get().tasks(), get().folders());
    return **task_ai;
  });
  // The notes page's AI menu reads the note it runs on from the same notes store.
  auto note_ai = std::make_shared<std::unique_ptr<notes::NoteAi>>();
  notes::register_note_ai_commands(core.registry(), [get, note_ai, &services]() -> notes::NoteAi& {
    if (!*note_ai) *note_ai = std::make_unique<notes::NoteAi>(services.ai(), get().notes());
    return **note_ai;
  });
  templates::register_templates_commands(core.registry(), [get]() -> templates::TemplatesStore& { return get().templates(); });
  // The dashboard's and analytics page's figures, read from the same local records.
  auto insight = std::make_shared<std::unique_ptr<insight::InsightService>>();
  // The insight service reads the pomodoro figures through get() at each call rather than holding
  // the store.
  insight::register_insight_commands(core.registry(), [get, insight, &services]() -> insight::InsightService& {
    if (!*insight)
      *insight = std::make_unique<insight::InsightService>(get().context(), services.ai(), [get](const TimeZone& zone) {
        return get().pomodoro().get_today_stats(zone);
      });
    return **insight;
  });
  calendar::register_calendar_commands(
      core.registry(), [get]() -> calendar::TimeBlocksStore& { return get().time_blocks(); },
      [get]() -> TasksStore& { return get().tasks(); });
}

}  // namespace brindle::planning
