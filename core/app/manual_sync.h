// ManualSync: the "Sync" control's synchronisation. Replays the queued task, note and tag writes
// (tags and their links too, with the usage counts read back) and sends unsynced folders (at the
// same time), then runs every other store's own part in the order the stores registered it
// (StoreContext::on_sync), then pulls the user's live folders, tasks and notes and the folder links
// from the backend, and reloads the folders, tasks and notes. Core thread only.
//
// Unlike a plain "backend wins" pull, a local record still unsynced after the replays keeps its
// local form, and a link that exists only here (its create still queued) is kept: a failed replay
// must not turn into lost work.
//
// State, published as "sync:state": {running, lastSync (ISO 8601 or null)}.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

#include "notes/folders_store.h"
#include "notes/notes_store.h"
#include "notes/tags_store.h"
#include "store/store_context.h"
#include "planning/tasks_store.h"
#include "store/moment.h"

namespace brindle::app {

class ManualSync {
 public:
  ManualSync(store::StoreContext& ctx, notes::FoldersStore& folders, notes::NotesStore& notes, planning::TasksStore& tasks,
             notes::TagsStore& tags)
      : ctx_(ctx), folders_(folders), notes_(notes), tasks_(tasks), tags_(tags) {}

  nlohmann::json state() const;
  bool running() const { return running_; }

  // Runs one synchronisation. Answers false without doing anything when one is already running or
  // nobody is signed in. Throws when a step fails (the replays never do); the stores then keep what
  // the steps before wrote, and the last-sync time is unchanged.
  boost::asio::awaitable<bool> synchronize();

 private:
  void publish();

  store::StoreContext& ctx_;
  notes::FoldersStore& folders_;
  notes::NotesStore& notes_;
  planning::TasksStore& tasks_;
  notes::TagsStore& tags_;
  bool running_ = false;
  std::optional<Moment> last_sync_;
};

}  // namespace brindle::app
