// Stores: every store of the signed-in layout, built once over the shared store services and
// wired together (a note or task created in a folder is linked through the folder store; audit
// entries and embedding requests go to their services). Owned by the composition root for the life
// of the core thread. Core thread only.
#pragma once

#include <memory>

#include "app/manual_sync.h"
#include "boards/boards_store.h"
#include "notes/folders_store.h"
#include "notes/notes_store.h"
#include "store/store_context.h"
#include "notes/tags_store.h"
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

namespace brindle::app {

using Json = nlohmann::json;

// What the host offers the planning stores: showing system notifications and reaching one page.
struct HostReach {
  planning::SystemNotifier notify;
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
  planning::TasksStore& tasks() { return tasks_; }
  ManualSync& sync() { return sync_; }
  planning::RemindersStore& reminders() { return reminders_; }
  planning::ReminderDelivery& delivery() { return delivery_; }
  planning::PomodoroStore& pomodoro() { return pomodoro_; }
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
  planning::TasksStore tasks_;
  planning::RemindersStore reminders_;
  planning::ReminderDelivery delivery_;
  planning::PomodoroStore pomodoro_;
  sharing::SharingStore sharing_;
  sharing::NotificationsStore notifications_;
  ManualSync sync_;
  templates::TemplatesStore templates_;
  // Stores that take part in "Sync" join it in the order they are built here.
  calendar::TimeBlocksStore time_blocks_;
  boards::BoardsStore boards_;
  store::StoreServices& services_;
  int auth_listener_ = 0;
  std::unique_ptr<voice::SpeechToText> speech_;
  voice::VoiceNotesStore voice_notes_;
};


}  // namespace brindle::app
