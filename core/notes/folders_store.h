// FoldersStore (useFolderStore): the signed-in user's folder tree and the links that place notes
// and tasks in folders. Every folder write is stored first, unsynced, with a "folder" queue entry
// in one transaction, online or not; online it is then sent, and the transaction that marks the
// folder synced removes the entry. syncFolders sends every unsynced folder (a top-level one with
// parent null). Link writes go the same way ("note_folder" / "task_folder" entries, see
// notes/link_writes.h), so the full pull that replaces the local link tables cannot lose them.
// Core thread only.
//
// State ({list (every folder of the user, soft-deleted included), noteFolders {note id: [folder
// ids]}, taskFolders, loading, error}); its changes go out on "store:folders" in the form of
// store/store_events.h.
//
// Errors: "User not authenticated", "Folder not found", "Folder name is required", a non-UUID id,
// a parent that is unknown or would make a folder its own ancestor (invalid_input).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "notes/folder_tag.h"
#include "notes/link_writes.h"
#include "store/list_state.h"
#include "store/store_context.h"

namespace brindle::notes {

class FoldersStore {
 public:
  explicit FoldersStore(store::StoreContext& ctx) : ctx_(ctx), events_(ctx.events("folders")) {
    ctx_.on_session_end([this] { clear(); });
  }

  Json state() const;
  // Empties the in-memory state (the signed-in user went or changed) and publishes the empty reset.
  void clear();
  const std::vector<Json>& folders() const { return folders_; }

  // Rebuilds the state from the local tables (no backend read).
  void fetch_folders();
  // Accepts name, description, parent_folder_id, color, icon; returns the new id.
  boost::asio::awaitable<std::string> add_folder(Json fields);
  boost::asio::awaitable<void> update_folder(std::string id, Json changes);
  // Soft-deletes the folder and every folder below it, and their local links.
  boost::asio::awaitable<void> delete_folder(std::string id);
  // kind: "note" or "task". Adding an existing link changes nothing; removing never throws.
  boost::asio::awaitable<void> add_link(std::string kind, std::string owner_id, std::string folder_id);
  boost::asio::awaitable<void> remove_link(std::string kind, std::string owner_id, std::string folder_id);
  std::vector<std::string> linked_folders(const std::string& kind, const std::string& owner_id) const;
  std::vector<Json> root_folders() const;
  std::vector<Json> child_folders(const std::string& id) const;
  Json folder_by_id(const std::string& id) const;  // null when unknown
  // Sends unsynced folders with their links, then the queued link writes. Never throws.
  boost::asio::awaitable<void> sync_folders();
  // Reads every live backend folder of the user, oldest first, and stores each locally as synced,
  // except local folders that are unsynced. Throws when the backend cannot be read.
  boost::asio::awaitable<void> pull_all();
  // Replaces the user's local note and task links with the backend's, keeping links whose create
  // is still queued and leaving out links whose delete is still queued. A link table the backend
  // cannot read keeps its local rows.
  boost::asio::awaitable<void> pull_links();

 private:
  LinkTable link_kind(const std::string& kind) const;
  // Sends one folder (a soft-deleted one as its deletion; a top-level one with parent null).
  boost::asio::awaitable<bool> send_folder(const Json& folder);
  // The backend took `sent`: the folder is synced (unless changed here since) and its entries
  // that `sent` covers go, in one transaction.
  void mark_sent(const Json& sent, const std::string& operation);
  // Stores the folder unsynced with its "folder" entry (and `also`'s local writes) in one
  // transaction, then online sends it, then publishes it.
  boost::asio::awaitable<void> write(Json record, std::string operation, std::function<void()> also = {});
  std::string require_user() const;
  std::optional<Json> local(const std::string& user_id, const std::string& id);
  void check_parent(const std::string& user_id, const std::string& id, const Json& parent);
  // Full snapshot (fetch); one record put in the list (new ones at the front) or replaced; the
  // link maps and flags.
  void publish_reset();
  void publish_record(const Json& record);
  Json status_extras() const;
  void publish_links();
  void fail(const std::exception& e);

  store::StoreContext& ctx_;
  store::StoreEvents events_;
  std::vector<Json> folders_;
  std::map<std::string, std::vector<std::string>> note_folders_, task_folders_;
  store::ListState status_;
};

}  // namespace brindle::notes
