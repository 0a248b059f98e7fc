// NotificationsStore (useNotificationStore): the signed-in user's notifications (local table and
// backend table `resource_notifications`), newest first, with the count of unread ones, and the
// live feed that reloads them when the backend reports a change. Core thread only.
//
// Notification writes are not queued: marking read and deleting change the local copy at once and
// are sent when online, their failures ignored. Shares and mentions are notified by the backend
// itself when it takes the share or the comment; a notification a client writes always names the
// signed-in user as its sender (the backend refuses any other).
//
// Live feed: while at least one notification centre is shown (watch / unwatch, counted), the
// store is subscribed to the realtime changes of the user's own rows of `resource_notifications`
// (channel "resource_notifications") and runs fetch_notifications after each, and again whenever
// the subscription is (re)established, so changes made while it was down are not missed. A change
// of user moves the subscription; signing out drops it.
//
// State: {list, loading, error, unreadCount}, published on "store:notifications".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "store/list_state.h"
#include "store/store_context.h"
#include "store/background_work.h"

namespace brindle::sharing {

using Json = nlohmann::json;

class NotificationsStore {
 public:
  NotificationsStore(store::StoreContext& ctx, store::AuthClient& auth);
  ~NotificationsStore();
  NotificationsStore(const NotificationsStore&) = delete;
  NotificationsStore& operator=(const NotificationsStore&) = delete;

  Json state() const;
  void clear();

  // The user's local notifications at once, then (online) the backend's newest 100, which become
  // the local copy (rows the backend no longer has leave it). A backend failure only clears
  // `loading`.
  boost::asio::awaitable<void> fetch_notifications();
  // {user_id, resource_type, resource_id, notification_type, content?}; the sender (actor_id) is
  // the signed-in user. Stored locally, then sent when online (failures ignored). Throws when the
  // local write fails or the fields are bad. Returns the record.
  boost::asio::awaitable<Json> create_notification(Json fields);
  boost::asio::awaitable<void> mark_as_read(std::string id);
  boost::asio::awaitable<void> mark_all_as_read();
  boost::asio::awaitable<void> delete_notification(std::string id);
  boost::asio::awaitable<void> delete_all_notifications();

  // A notification centre appeared / went away.
  void watch();
  void unwatch();
  bool subscribed() const { return subscription_ >= 0; }
  // True once the backend has taken the subscription (changes from then on are delivered).
  bool live() const { return live_; }

 private:
  std::string current_user() const;
  std::vector<Json> local_list(const std::string& uid);
  void count_unread();
  Json status_extras() const;
  void publish_status();
  void ensure_subscription();
  void drop_subscription();

  store::StoreContext& ctx_;
  store::AuthClient& auth_;
  store::StoreEvents events_;
  std::vector<Json> list_;
  long long unread_ = 0;
  store::ListState status_;
  int watchers_ = 0;
  int subscription_ = -1;
  bool live_ = false;
  std::string subscribed_user_;
  int auth_listener_ = -1;
  store::BackgroundWork background_{"Notifications"};
};

}  // namespace brindle::sharing
