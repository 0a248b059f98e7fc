#include "app/install.h"

#include <spdlog/spdlog.h>

#include "accounts/accounts_commands.h"
#include "app/stores.h"
#include "app/sync_commands.h"
#include "boards/boards_commands.h"
#include "bridge/core_runtime.h"
#include "calendar/calendar_commands.h"
#include "gitlinks/git_links_commands.h"
#include "insight/database_admin_commands.h"
#include "insight/embeddings_commands.h"
#include "insight/insight_commands.h"
#include "notes/note_ai_commands.h"
#include "notes/note_templates.h"
#include "notes/notes_commands.h"
#include "planning/recurrence_commands.h"
#include "planning/reminders_commands.h"
#include "planning/task_ai_commands.h"
#include "planning/tasks_commands.h"
#include "profile/profile_commands.h"
#include "sharing/sharing_commands.h"
#include "store/diagnostics_commands.h"
#include "store/store_commands.h"
#include "templates/templates_commands.h"
#include "voice/voice_notes_commands.h"

namespace brindle::app {

namespace {

// The groups of the stores (tasks, notes, folders, tags, reminders, pomodoro, boards, calendar,
// templates, sharing, voice notes, profile, the AI helpers, the figures) and the manual
// synchronisation. The stores are built on the core thread at the first call (the local database
// belongs to that thread) or when the core starts, and live as long as the runtime; the reminder
// delivery runs from the start. `notify` shows a system notification (the desktop's service);
// empty, or when it cannot, notifications go to one open page ("notification:show").
void register_store_groups(bridge::CoreRuntime& core, store::StoreServices& services, accounts::AuditService* audit,
                           planning::SystemNotifier notify) {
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
  host.can_notify = [has_native = static_cast<bool>(notify), &hub] {
    return has_native || hub.listener_count("notification:show") > 0;
  };
  host.emit_one = [&hub](const std::string& event, const Json& payload) { return hub.emit_one(event, payload); };
  auto get = [holder, &io, &services, audit, host]() -> Stores& {
    if (!*holder) *holder = std::make_unique<Stores>(io, services, audit, host);
    return **holder;
  };
  planning::register_reminders_commands(core.registry(), [get]() -> planning::RemindersStore& { return get().reminders(); });
  planning::register_pomodoro_commands(core.registry(), [get]() -> planning::PomodoroStore& { return get().pomodoro(); });
  // Reminders are delivered while the application runs, whatever page is open.
  core.post([get] {
    try {
      get().delivery().start();
    } catch (const std::exception& e) {
      spdlog::error("[Reminders] the delivery could not start: {}", e.what());
    }
  });
  planning::register_tasks_commands(core.registry(), [get]() -> planning::TasksStore& { return get().tasks(); });
  boards::register_boards_commands(core.registry(), [get]() -> boards::BoardsStore& { return get().boards(); });
  notes::register_notes_commands(
      core.registry(), [get]() -> notes::NotesStore& { return get().notes(); },
      [get]() -> notes::FoldersStore& { return get().folders(); }, [get]() -> notes::TagsStore& { return get().tags(); });
  notes::register_note_template_commands(core.registry());
  register_sync_commands(core.registry(), [get]() -> ManualSync& { return get().sync(); });
  // The profile page and the themes store, over the same context; the themes store joins "Sync" last.
  auto profile_parts = std::make_shared<std::unique_ptr<profile::ProfileParts>>();
  auto parts = [get, profile_parts]() -> profile::ProfileParts& {
    if (!*profile_parts) {
      *profile_parts = std::make_unique<profile::ProfileParts>(get().context());
    }
    return **profile_parts;
  };
  profile::register_profile_commands(
      core.registry(), [parts]() -> profile::ProfileService& { return parts().profile; },
      [parts]() -> profile::ThemesStore& { return parts().themes; });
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
  auto task_ai = std::make_shared<std::unique_ptr<planning::TaskAi>>();
  planning::register_task_ai_commands(core.registry(), [get, task_ai, &services]() -> planning::TaskAi& {
    if (!*task_ai) *task_ai = std::make_unique<planning::TaskAi>(services.ai(), get().tasks(), get().folders());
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
  insight::register_insight_commands(core.registry(), [get, insight, &services]() -> insight::InsightService& {
    if (!*insight)
      *insight = std::make_unique<insight::InsightService>(get().context(), services.ai(), [get](const planning::TimeZone& zone) {
        return get().pomodoro().get_today_stats(zone);
      });
    return **insight;
  });
  calendar::register_calendar_commands(
      core.registry(), [get]() -> calendar::TimeBlocksStore& { return get().time_blocks(); },
      [get]() -> planning::TasksStore& { return get().tasks(); });
}

}  // namespace

void install(bridge::CoreRuntime& core, store::StoreServices& services, accounts::AccountsServices& accounts,
             InstallOptions options) {
  // The session, settings, online state and the backend's own operations.
  store::register_store_commands(core, services);
  // Login history and the audit trail, over the same clients.
  accounts::register_accounts_commands(core, accounts);
  register_store_groups(core, services, &accounts.audit(), std::move(options.notify));
  planning::register_recurrence_commands(core.registry());
  // Semantic search, the embeddings page and the background processor of the signed-in layout.
  insight::register_embeddings_commands(core, services);
  // The debug page (the local sync queue and tables) and the database administration page.
  store::register_diagnostics_commands(core.registry(), services);
  insight::register_database_admin_commands(core.registry(), services);
  // The metadata of tasks' linked GitHub and GitLab items, cached for an hour.
  gitlinks::register_git_links_commands(core, services);
  core.post([&services] { services.start(); });
}

}  // namespace brindle::app
