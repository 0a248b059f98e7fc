// SharingStore: shares of notes and tasks with other users, and the comment threads on them
// (the share-and-comment store of the share dialog and the comment thread). Core thread only.
//
// Write path: every share and comment write lands locally together with its "share" or
// "comment" queue entry in one transaction, online or not; online it is then sent, and the
// transaction that marks the record synced removes the entry (supersede). sync_sharing() replays
// what is still queued; the "Sync" control runs it.
//
// Revoking a share is the one write a user must be able to trust: a backend that refuses it
// leaves the share in place (locally too) and the call fails; a revocation that could not reach
// the backend stays queued for "Sync", and the call says so (pending), so the dialog never shows
// access as gone while it is not.
//
// Notifications of shares and mentions are written by the backend when it takes the share or the
// comment (so an offline write notifies when it is replayed, and nobody can notify in another
// user's name); this store writes none.
//
// Mentions are resolved among the resource's participants only (its owner and the users it is
// shared with, see participants()), each once.
//
// State: two page stores, "shares" ({list: the shares of every resource fetched so far,
// loading, error}) and "comments" ({list: the live comments of every resource fetched so far,
// loading, error}), published on "store:shares" and "store:comments" (store/store_events.h).
//
// The owner of a note or task sees and controls every share of it, whoever granted it; a share's
// owner_id names who granted it.
//
// Errors (brindle::Error): "User not authenticated" (not_authenticated), "Share not found",
// "Comment not found" (not_found), "Comment content is required", bad resource types, ids or
// permissions (invalid_input), "Share could not be revoked" (revoke_failed). A refused call
// writes nothing.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/list_state.h"
#include "store/store_context.h"

namespace brindle::sharing {

using Json = nlohmann::json;

class SharingStore {
 public:
  explicit SharingStore(store::StoreContext& ctx);

  Json shares_state() const;
  Json comments_state() const;
  // Empties both lists and the profile caches (the signed-in user went or changed).
  void clear();

  // --- Shares ---
  // The resource's local shares at once, then (online) the backend's, stored as synced. Shares
  // revoked elsewhere leave the local table; unsynced local changes are kept.
  boost::asio::awaitable<void> fetch_shares(std::string resource_type, std::string resource_id);
  // {resource_type, resource_id, shared_with_user_id, permission ("read" by default)}; the owner
  // is the signed-in user. Refuses sharing with oneself. Returns the id.
  boost::asio::awaitable<std::string> create_share(Json fields);
  // Only `permission` may change.
  boost::asio::awaitable<void> update_share(std::string id, Json changes);
  // {"pending": false} when the backend took the revocation, {"pending": true} when it is queued
  // for "Sync" (offline, or the backend out of reach). Throws revoke_failed when the backend
  // refused it; the share is then listed again as it was. A revocation the backend took also ends
  // the shares the recipient had passed on (the backend does it in the same request): they leave
  // the local table and the list too, and theirs in turn.
  boost::asio::awaitable<Json> delete_share(std::string id);
  std::vector<Json> shares_for(const std::string& resource_type, const std::string& resource_id) const;

  // --- Comments ---
  boost::asio::awaitable<void> fetch_comments(std::string resource_type, std::string resource_id);
  // {resource_type, resource_id, content, parent_comment_id?}; the author is the signed-in user,
  // the content is trimmed and its mentions resolved here. Returns the stored comment.
  boost::asio::awaitable<Json> add_comment(Json fields);
  // The author's own comments only.
  boost::asio::awaitable<void> update_comment(std::string id, std::string content);
  boost::asio::awaitable<void> delete_comment(std::string id);
  std::vector<Json> comments_for(const std::string& resource_type, const std::string& resource_id) const;

  // --- People ---
  // Up to 5 profiles ({id, email, full_name}) whose e-mail starts with `text` (case ignored; the
  // backend's search_profiles), without the signed-in user and the users already holding or having
  // granted a share of the resource (so never its owner, once its shares were fetched); [] under 3 characters or when the backend cannot be asked or refuses.
  boost::asio::awaitable<std::vector<Json>> search_users(std::string text, std::string resource_type,
                                                         std::string resource_id);
  // One profile ({id, email, full_name}), or null when it cannot be read. Cached. The signed-in
  // user's own is known from the session when the backend cannot be reached.
  boost::asio::awaitable<Json> get_profile(std::string id);
  // The resource's owner and the users it is shared with ({id, email, full_name}). Online it asks
  // the backend (which answers only someone who can read the resource); otherwise, or when that
  // fails, the last answer, else what the local tables know.
  boost::asio::awaitable<std::vector<Json>> participants(std::string resource_type, std::string resource_id);
  // Deletes (deleted_at, as its owner's own deletion) a note or task shared with the signed-in user;
  // for 'admin' recipients only, online only. Throws "offline" (offline or out of reach),
  // "forbidden" (the backend refused: a 'read' or 'write' share, or none) or backend_error;
  // nothing changes then.
  boost::asio::awaitable<void> delete_shared_resource(std::string resource_type, std::string resource_id);
  // A note or task someone shared with the signed-in user (or their own), read from the backend:
  // {resource, permission ("owner", "read", "write", "admin")}, or null when it cannot be read.
  boost::asio::awaitable<Json> shared_resource(std::string resource_type, std::string resource_id);

  // Replays the user's queued "share" entries, then the "comment" ones. Never throws.
  boost::asio::awaitable<store::ReplayReport> sync_sharing();

 private:
  enum class Outcome { kAccepted, kRefused, kUnreachable };
  struct Kind;
  Kind share_kind();
  Kind comment_kind();
  std::string current_user() const;
  // A fetch of one resource begins: arguments checked, loading set, the resource's records taken
  // out of the list. Returns the signed-in user ("" when nobody is).
  std::string start_fetch(Kind& kind, const std::string& type, const std::string& id);
  boost::asio::awaitable<Outcome> send(const std::string& entity, const std::string& operation, const Json& data,
                                       bool replay);
  void mark_synced(Kind& kind, const Json& sent, const std::string& operation);
  // Stores the record with its entry, then online sends it; publishes it. Returns the outcome.
  boost::asio::awaitable<Outcome> write(Kind& kind, Json record, const std::string& operation);
  std::optional<Json> visible_share(const std::string& uid, const std::string& id);
  // Whether the local notes or tasks hold this resource as the user's own.
  bool owns_resource(const std::string& uid, const std::string& type, const std::string& id);
  // After an accepted revocation: the synced local shares of the resource granted by its recipient,
  // and theirs in turn, as the backend removed them.
  void forget_passed_on(const Json& revoked);
  void fail(Kind& kind, const std::exception& e);

  store::StoreContext& ctx_;
  store::StoreEvents share_events_, comment_events_;
  std::vector<Json> shares_, comments_;
  store::ListState shares_status_, comments_status_;
  std::map<std::string, Json> profiles_;                     // id -> profile
  std::map<std::string, std::vector<Json>> participants_;    // "type:id" -> people
};

}  // namespace brindle::sharing
