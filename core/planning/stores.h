// Stores: the four record stores of the signed-in layout (folders, tags, notes, tasks), built
// once over the shared store services and wired together (a note or task created in a folder is
// linked through the folder store; audit entries and embedding requests go to their services).
// Owned by the host for the life of the core thread. Core thread only.
#pragma once

#include <memory>

#include "boards/boards_store.h"
#include "notes/folders_store.h"
#include "notes/notes_store.h"
#include "store/store_context.h"
#include "notes/tags_store.h"
#include "planning/manual_sync.h"
#include "planning/pomodoro_store.h"
#include "planning/reminder_delivery.h"
#include "planning/reminders_store.h"
#include "planning/system_notifier.h"
#include "planning/tasks_store.h"
#include "sharing/notifications_store.h"
#include "sharing/sharing_store.h"
#include "store/store_services.h"
#include "templates/templates_store.h"
#include "calendar/time_blocks_store.h"
#include "voice/speech_to_text.h"
#include "voice/voice_notes_store.h"

namespace brindle::accounts {
class AuditService;
}
namespace brindle::bridge {
class CoreRuntime;
}

namespace brindle::planning {

// What the host offers the planning stores: showing system notifications and reaching one page.
struct HostReach {
  SystemNotifier notify;
  std::function<bool()> can_notify = [] { return true; };
  std::function<bool(const std::string& event, const nlohmann::json& payload)> emit_one;
};

class Stores {
 public:
  // `audit` may be null (no audit trail).
  // Empties every store at once when the signed-in user signs out or changes.
  Stores(boost::asio::io_context& io, store::StoreServices& services, accounts::AuditService* audit,
         HostReach host = {});
  ~Stores();
  Stores(const Stores&) = delete;
  Stores& operator=(const Stores&) = delete;

  store::StoreContext& context() { return ctx_; }
  notes::FoldersStore& folders() { return folders_; }
  notes::TagsStore& tags() { return tags_; }
  notes::NotesStore& notes() { return notes_; }
  TasksStore& tasks() { return tasks_; }
  ManualSync& sync() { return sync_; }
  RemindersStore& reminders() { return reminders_; }
  ReminderDelivery& delivery() { return delivery_; }
  PomodoroStore& pomodoro() { return pomodoro_; }
  templates::TemplatesStore& templates() { return templates_; }
  sharing::SharingStore& sharing() { return sharing_; }
  sharing::NotificationsStore& notifications() { return notifications_; }
  calendar::TimeBlocksStore& time_blocks() { return time_blocks_; }
  voice::VoiceNotesStore& voice_notes() { return voice_notes_; }
  boards::BoardsStore& boards() { return boards_; }

 private:
  store::StoreContext ctx_;
  notes::FoldersStore folders_;
  notes::TagsStore tags_;
  notes::NotesStore notes_;
  TasksStore tasks_;
  RemindersStore reminders_;
  ReminderDelivery delivery_;
  PomodoroStore pomodoro_;
  sharing::SharingStore sharing_;
  sharing::NotificationsStore notifications_;
  ManualSync sync_;
  templates::TemplatesStore templates_;
  boards::BoardsStore boards_;
  store::StoreServices& services_;
  int auth_listener_ = 0;
  calendar::TimeBlocksStore time_blocks_;
  std::unique_ptr<voice::SpeechToText> speech_;
  voice::VoiceNotesStore voice_notes_;
};

// Registers the groups tasks, notes, folders, tags, reminders and pomodoro, and the manual
// synchronisation. The stores are built on the core thread at the first call (the local database
// belongs to that thread) or when the core starts, and live as long as the runtime; the reminder
// delivery runs from the start. `notify` shows a system notification (the desktop's service);
// empty, or when it cannot, notifications go to one open page ("notification:show").
void register_store_groups(bridge::CoreRuntime& core, store::StoreServices& services, accounts::AuditService* audit,
                           SystemNotifier notify = {});

}  // namespace brindle::planning
