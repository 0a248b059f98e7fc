// TagsStore (useTagStore): the signed-in user's tags and the links that attach them to notes and
// tasks. The local tables are the store's source for lists; the backend is asked only for the
// usage counts it keeps. Every tag write is stored first, unsynced, with a "tag" queue entry in one
// transaction, online or not; online it is then sent, and the transaction that marks the tag
// synced removes the entry. Link writes go the same way ("note_tag" / "task_tag" entries, see
// notes/link_writes.h). syncTags replays both. Names compare without regard to case in every
// script (store/text_fold.h). Core thread only.
//
// State ({list (every tag of the user, soft-deleted included), noteTags {note id: [tag ids]},
// taskTags, loading, error}); its changes go out on "store:tags" in the form of store/store_events.h.
//
// Errors: "User not authenticated", "Tag not found", "Tag name is required", a non-UUID id, a
// colour that is not "#rrggbb" (invalid_record).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "notes/folder_tag.h"
#include "notes/link_writes.h"
#include "store/list_state.h"
#include "store/store_context.h"

namespace brindle::notes {

class TagsStore {
 public:
  explicit TagsStore(store::StoreContext& ctx) : ctx_(ctx), events_(ctx.events("tags")) {
    ctx_.on_session_end([this] { clear(); });
  }

  Json state() const;
  // Empties the in-memory state (the signed-in user went or changed) and publishes the empty reset.
  void clear();

  void fetch_tags();
  // Accepts name, description, color ("#3b82f6"), icon, is_favorite (false); returns the id.
  boost::asio::awaitable<std::string> add_tag(Json fields);
  boost::asio::awaitable<void> update_tag(std::string id, Json changes);
  boost::asio::awaitable<void> delete_tag(std::string id);
  boost::asio::awaitable<void> toggle_favorite(std::string id);
  // kind: "note" or "task".
  boost::asio::awaitable<void> add_link(std::string kind, std::string owner_id, std::string tag_id);
  boost::asio::awaitable<void> remove_link(std::string kind, std::string owner_id, std::string tag_id);
  std::vector<std::string> linked_tags(const std::string& kind, const std::string& owner_id) const;
  // Adds the wanted links not yet there, one at a time, then removes the ones not wanted.
  boost::asio::awaitable<void> set_links(std::string kind, std::string owner_id, std::vector<std::string> tag_ids);
  Json tag_by_id(const std::string& id) const;       // live tag or null
  Json tag_by_name(const std::string& name) const;   // live tag, name compared without case, or null
  boost::asio::awaitable<std::string> get_or_create_tag(std::string name, std::string color = "#3b82f6");
  std::vector<Json> favorite_tags() const;
  std::vector<Json> popular_tags(std::size_t count = 10) const;
  std::vector<Json> search_tags(const std::string& text) const;
  // Replays the user's queued tag writes (a live tag's are upserts, a deleted one's set
  // deleted_at), then the queued tag links, then reads back the usage counts. Never throws.
  boost::asio::awaitable<store::ReplayReport> sync_tags();

 private:
  LinkTable link_kind(const std::string& kind) const;
  std::string require_user() const;
  std::optional<Json> local(const std::string& user_id, const std::string& id);
  // Sends a tag write (a replayed create is an upsert); the row the backend wrote, or nothing
  // when it refused or wrote no row.
  boost::asio::awaitable<std::optional<Json>> send_tag(const Json& record, const std::string& operation, bool replay);
  // The backend took `sent`: the tag is synced (unless changed here since), takes the backend's
  // usage_count, and its entries that `sent` covers go, in one transaction. Returns the stored tag.
  Json mark_sent(const Json& sent, const std::string& operation, const Json& row);
  // Stores `record` unsynced with its entry in one transaction, then online sends it; publishes it.
  boost::asio::awaitable<void> write(Json record, const std::string& operation);
  // Reads the backend's usage counts of the user's tags (or of one tag) into the local tags.
  boost::asio::awaitable<void> refresh_usage(std::string user_id, std::optional<std::string> tag_id);
  // Full snapshot (fetch); one record put in the list (new ones at the front) or replaced; the
  // link maps and flags.
  void publish_reset();
  void publish_record(const Json& record);
  Json status_extras() const;
  void publish_links();
  void fail(const std::exception& e);

  store::StoreContext& ctx_;
  store::StoreEvents events_;
  std::vector<Json> tags_;
  std::map<std::string, std::vector<std::string>> note_tags_, task_tags_;
  store::ListState status_;
};

}  // namespace brindle::notes
