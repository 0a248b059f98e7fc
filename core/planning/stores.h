// Stores: the four record stores of the signed-in layout (folders, tags, notes, tasks), built
// once over the shared store services and wired together (a note or task created in a folder is
// linked through the folder store; audit entries and embedding requests go to their services).
// Owned by the host for the life of the core thread. Core thread only.
#pragma once

#include <memory>

#include "notes/folders_store.h"
#include "notes/notes_store.h"
#include "notes/store_context.h"
#include "notes/tags_store.h"
#include "planning/manual_sync.h"
#include "planning/tasks_store.h"
#include "store/store_services.h"

namespace brindle::accounts {
class AuditService;
}
namespace brindle::bridge {
class CoreRuntime;
}

namespace brindle::planning {

class Stores {
 public:
  // `audit` may be null (no audit trail).
  // Empties every store at once when the signed-in user signs out or changes.
  Stores(boost::asio::io_context& io, store::StoreServices& services, accounts::AuditService* audit);
  ~Stores();
  Stores(const Stores&) = delete;
  Stores& operator=(const Stores&) = delete;

  notes::StoreContext& context() { return ctx_; }
  notes::FoldersStore& folders() { return folders_; }
  notes::TagsStore& tags() { return tags_; }
  notes::NotesStore& notes() { return notes_; }
  TasksStore& tasks() { return tasks_; }
  ManualSync& sync() { return sync_; }

 private:
  notes::StoreContext ctx_;
  notes::FoldersStore folders_;
  notes::TagsStore tags_;
  notes::NotesStore notes_;
  TasksStore tasks_;
  ManualSync sync_;
  store::StoreServices& services_;
  int auth_listener_ = 0;
};

// Registers the groups tasks, notes, folders and tags, and the manual synchronisation. The stores are built on the core thread at
// the first call (the local database belongs to that thread) and live as long as the runtime.
void register_store_groups(bridge::CoreRuntime& core, store::StoreServices& services, accounts::AuditService* audit);

}  // namespace brindle::planning
