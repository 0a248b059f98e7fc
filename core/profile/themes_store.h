// ThemesStore: the signed-in user's colour themes (user_themes), kept on the device like every
// other record so the active theme recolours each page from the start, offline and after a
// restart. Every write (create, edit, activation, deletion) is stored first with its
// "user_theme" queue entry in one transaction, online or not; online it is then sent, and the
// transaction that marks the theme synced removes the entry. sync_themes replays the queue in
// order, so a deactivation always reaches the backend before the activation that follows it
// (the backend allows one active theme per user). Core thread only.
//
// State: {list (newest first), loading, error}; changes go out on "store:themes" in the form of
// store/store_events.h. The list is read from the device's table on first use for each user;
// fetch_themes also takes the backend's copy of themes that have no pending local write.
//
// Errors: "User not authenticated", "Theme not found", "Theme name is required", a name already
// used by another of the user's themes ("23505", "A theme with this name already exists"), a
// configuration that is not the nine "#rrggbb" colours (invalid_input).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/list_state.h"
#include "store/store_context.h"
#include "store/sync_queue.h"

namespace brindle::profile {

using Json = nlohmann::json;

// The nine colour keys in their fixed order, and their start values.
const std::vector<std::pair<std::string, std::string>>& theme_defaults();
// The configuration checked and in key order; throws invalid_input when a key is missing or a
// value is not "#" and six hexadecimal digits.
Json checked_theme_config(const Json& config);

class ThemesStore {
 public:
  explicit ThemesStore(store::StoreContext& ctx);

  Json state();
  void clear();

  // Takes the backend's themes (those with no pending local write) and publishes the list.
  // Never throws: a failed read leaves the device's list.
  boost::asio::awaitable<void> fetch_themes();
  // Returns the new theme (inactive).
  boost::asio::awaitable<Json> create_theme(std::string name, Json config);
  boost::asio::awaitable<Json> update_theme(std::string id, std::string name, Json config);
  // Deactivates the user's other themes, then activates this one.
  boost::asio::awaitable<Json> activate_theme(std::string id);
  boost::asio::awaitable<void> delete_theme(std::string id);
  // Replays the user's queued theme writes. Never throws.
  boost::asio::awaitable<store::ReplayReport> sync_themes();

 private:
  std::string require_user() const;
  void ensure_loaded();
  std::optional<Json> local(const std::string& user_id, const std::string& id);
  void check_unique_name(const std::string& user_id, const std::string& name, const std::string& except_id);
  boost::asio::awaitable<bool> send(const Json& record, const std::string& operation);
  // The backend took `sent`: the theme is synced (unless changed here since) and the entries that
  // `sent` covers go, in one transaction. Returns the stored theme.
  Json mark_sent(const Json& sent, const std::string& operation);
  // Stores `record` unsynced with its entry in one transaction, then online sends it; publishes it.
  boost::asio::awaitable<Json> write(Json record, const std::string& operation);
  void publish_reset();

  store::StoreContext& ctx_;
  store::StoreEvents events_;
  std::vector<Json> themes_;
  std::string loaded_for_;
  store::ListState status_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindle::profile
