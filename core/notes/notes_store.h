// NotesStore (useNoteStore): the signed-in user's notes. Every change is written to the local
// `notes` table first, then mirrored to the backend's `notes` (read back from `notes_decrypted`);
// what cannot reach the backend waits in the sync queue as "note" entries. Core thread only.
//
// Every read, list and replay is limited to the signed-in user and a note never changes owner.
// A read-back never replaces a local note whose version moved past the version sent. The store
// holds no list: pages ask for the window they draw (window(), from SQLite) and ask again when
// "store:notes" tells them a record changed (store/store_events.h). The state is
// {list: [], loading, error}.
//
// Errors: "User not authenticated" (not_authenticated), "Note not found" (not_found), a non-UUID
// id or a field of the wrong type (invalid_input / invalid_record). With `wait` true, a remote
// failure is raised too (code remote_failed) after the change was queued.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "notes/note.h"
#include "notes/note_window.h"
#include "store/list_state.h"
#include "store/store_context.h"
#include "store/record_lanes.h"
#include "store/shared_run.h"

namespace brindle::notes {

class NotesStore {
 public:
  using FolderLink = std::function<boost::asio::awaitable<void>(std::string note_id, std::string folder_id)>;

  NotesStore(store::StoreContext& ctx, FolderLink link_folder = {});
  ~NotesStore();

  // Every live note of the signed-in user, read from the local table, last created first.
  std::vector<Json> notes() const;
  // One window of the signed-in user's live notes (empty when no one is signed in).
  store::Window window(const NoteFilter& filter, store::WindowBounds bounds) const;
  // The signed-in user's live notes with these ids, in the order asked.
  std::vector<Json> live(const std::vector<std::string>& ids) const;
  Json state() const;
  // Empties the in-memory state (the signed-in user went or changed) and publishes the empty reset.
  void clear();

  // Tells the pages the store's status; online and signed in, pulls the backend's rows changed since the
  // last pull, or waits for the pull under way (skipping notes with a queued write; replacing only
  // synced local notes not newer than the row) and, after a pull that read every row, removes
  // synced local notes the backend no longer has. The changes go out as events.
  boost::asio::awaitable<void> fetch_notes();
  // Creates the note (or updates it when a local note of the user has the given id) and returns its id.
  boost::asio::awaitable<std::string> add_note(Json fields, std::optional<std::string> folder_id = {}, bool wait = false);
  boost::asio::awaitable<void> update_note(std::string id, Json changes, bool wait = false);
  // Soft delete; an unknown id does nothing.
  boost::asio::awaitable<void> delete_note(std::string id);
  // Adds text at the end of `user_id`'s live note `id`: `markdown` after its content (a blank line
  // between) and, when its document already holds blocks, `blocks` after them (the editor opens a
  // note on its blocks). Stored as update_note stores a change (the record and its queue entry,
  // then, online, the backend in the background). `also` runs inside the same local transaction,
  // so what it writes lands with the note or not at all; it runs alone when the note is missing
  // or deleted, which is left as it is. Returns whether the note was written. Throws what a local
  // write throws, and then nothing of it (nor of `also`) is stored.
  bool append_to_note(const std::string& user_id, const std::string& id, const std::string& markdown,
                      const Json& blocks, const std::function<void()>& also = {});
  // The local note (refreshed in the list when it is there), or null.
  Json refresh_note(const std::string& id);
  boost::asio::awaitable<store::ReplayReport> sync_notes();
  // Pulls the user's backend notes changed since the last pull (store/change_pull.h; every one on a
  // first pull), after any pull under way, and stores each locally as synced (blocks unwrapped),
  // except notes with a queued write and local copies that are unsynced or newer. Throws when the
  // backend cannot be read; pages already merged stay, the cursor does not move.
  boost::asio::awaitable<void> pull_all();

  int pending_background() const { return background_; }

 private:
  // Stores the rows of one pulled page that may be written here (appended to `written`; their ids
  // to `seen` when given) and answers the ids held back because a local write is still to send.
  std::vector<std::string> merge_backend_rows(const std::string& user_id, const Json& rows, std::vector<Json>& written,
                                              std::set<std::string>* seen);
  boost::asio::awaitable<void> pull(std::string user_id);
  // `old` with `changes` over it, as the next version of the note (not written).
  Json next_version(const Json& old, const Json& changes) const;
  std::string require_user() const;
  std::optional<Json> local(const std::string& user_id, const std::string& id);
  std::vector<Json> local_all(const std::string& user_id);
  std::string current_user() const;  // "" when no one is signed in
  // Tells the pages a record changed: upserted while live, removed once deleted.
  void publish_change(const Json& record);
  void publish_reset();
  void publish_status();
  void fail(const std::exception& e);
  // Sends `record` (insert for a create, upsert for an update), reads it back and applies the
  // version rule; on success the local copy and the removal of the record's entry commit together
  // and, with `embed`, the embedding is asked for. On failure the entry written with the record
  // stays. Returns the failure text, "" on success.
  boost::asio::awaitable<std::string> remote_write(Json record, std::string operation, bool embed);
  void send_in_background(Json record, std::string operation, bool embed);
  void spawn(boost::asio::awaitable<void> work);

  store::StoreContext& ctx_;
  store::StoreEvents events_;
  FolderLink link_folder_;
  static constexpr std::size_t kPulledOneByOne = 200;  // more pulled changes: one reset
  store::ListState status_;
  int background_ = 0;
  store::RecordLanes lanes_;  // one note's backend writes, one after another
  store::SharedRun pulls_;    // one pull at a time
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindle::notes
