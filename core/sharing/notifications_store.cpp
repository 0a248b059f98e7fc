/*
 * Keeps the signed-in user's notifications in the device table, in an in-memory list sorted newest
 * first, and as an unread count, and publishes them through events_. Each write changes the table
 * and the list first. When online it then sends the same change to the backend and only logs a
 * refusal. fetch_notifications publishes the local rows at once, then replaces them with the
 * backend's newest page. The realtime subscription is kept while watchers_ is above zero and moves
 * with the user; it reruns that fetch after every change and every reconnect. The mark and delete
 * calls put their errors into the published state instead of throwing them to the caller.
 */
#include "sharing/notifications_store.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "bridge/error.h"
#include "store/realtime_client.h"
#include "store/uuid.h"

namespace brindle::sharing {

namespace asio = boost::asio;
using store::require_uuid;
using store::text_of;
using store::Query;

namespace {

constexpr const char* kChannel = "resource_notifications";
// This is the size of one backend page. A full page means older rows may exist beyond it, and
// fetch_notifications leaves local rows older than the page alone.
constexpr long long kFetchLimit = 100;

// Orders by created_at compared as text, newest first. stable_sort then keeps the stored order for
// equal timestamps.
bool newer(const Json& a, const Json& b) { return text_of(a, "created_at") > text_of(b, "created_at"); }

}  // namespace

NotificationsStore::NotificationsStore(store::StoreContext& ctx, store::AuthClient& auth)
    : ctx_(ctx), auth_(auth), events_(ctx.events("notifications")) {
  // Ending the session empties the list and the count and publishes that empty state.
  ctx_.on_session_end([this] { clear(); });
  // Any auth event other than SIGNED_OUT re-checks the subscription while a centre is watching, so
  // a newly signed-in user gets their own feed.
  auth_listener_ = auth_.on_state_change([this](const std::string& event, const Json&) {
    if (event == "SIGNED_OUT") drop_subscription();
    else if (watchers_ > 0) ensure_subscription();
  });
}

// Both the auth listener and the subscription callbacks capture this, so both are removed before
// the store is destroyed.
NotificationsStore::~NotificationsStore() {
  auth_.unsubscribe(auth_listener_);
  drop_subscription();
}

// An unset user_id accessor counts as signed out, giving an empty id.
std::string NotificationsStore::current_user() const { return ctx_.user_id ? ctx_.user_id() : std::string(); }

Json NotificationsStore::state() const {
  Json s = status_.with(list_);
  s["unreadCount"] = unread_;
  return s;
}

void NotificationsStore::clear() {
  list_.clear();
  unread_ = 0;
  status_ = {};
  events_.reset(state());
}

void NotificationsStore::count_unread() {
  // A notification without a "read" field counts as unread.
  unread_ = std::count_if(list_.begin(), list_.end(), [](const Json& n) { return !n.value("read", false); });
}

Json NotificationsStore::status_extras() const { return {{"unreadCount", unread_}}; }

// Sends only loading, error and the count. List changes go out through the events_ list calls or a
// full reset.
void NotificationsStore::publish_status() { events_.status(status_.loading, status_.error, status_extras()); }

std::vector<Json> NotificationsStore::local_list(const std::string& uid) {
  auto list = ctx_.db.resource_notifications.query(Query::where("user_id").equals(uid));
  std::stable_sort(list.begin(), list.end(), newer);
  return list;
}

asio::awaitable<void> NotificationsStore::fetch_notifications() {
  const std::string uid = current_user();
  // When signed out there is nothing to load: only loading is cleared, and the list and count stay
  // as they are.
  if (uid.empty()) {
    status_.loading = false;
    publish_status();
    co_return;
  }
  // Fetching also restores the live feed if a centre is watching but the subscription was dropped
  // or belongs to another user.
  if (watchers_ > 0) ensure_subscription();
  status_.loading = true;
  status_.error.clear();
  try {
    // A failed local read is kept as the error, but the fetch still goes on to the backend, whose
    // answer can replace the list.
    list_ = local_list(uid);
    count_unread();
  } catch (const std::exception& e) {
    status_.error = e.what();
  }
  // The local rows are published at once with loading still true, before any network wait.
  events_.reset(state());
  if (ctx_.online.is_online()) {
    try {
      auto r = co_await ctx_.client.from("resource_notifications").select("*").eq("user_id", uid).order("created_at", false).limit(kFetchLimit).execute();
      // The session may have changed while the answer travelled.
      if (r.ok() && r.data.is_array() && current_user() == uid) {
        std::vector<Json> rows;
        std::set<std::string> ids;
        for (const auto& row : r.data)
          if (row.is_object() && text_of(row, "user_id") == uid && store::is_uuid(text_of(row, "id"))) {
            rows.push_back(row);
            ids.insert(text_of(row, "id"));
          }
        // The backend is where notifications come from: the ones it no longer has were deleted
        // (on another device); past the newest 100 the local copy is left as it is.
        const std::string oldest = rows.size() < static_cast<std::size_t>(kFetchLimit) || rows.empty()
                                       ? std::string()
                                       : text_of(rows.back(), "created_at");
        // The removals and the bulk write share one transaction, so the table never holds the
        // deletions without the new rows.
        ctx_.db.transaction([&] {
          for (const auto& n : ctx_.db.resource_notifications.query(Query::where("user_id").equals(uid)))
            if (!ids.count(text_of(n, "id")) && text_of(n, "created_at") >= oldest)
              ctx_.db.resource_notifications.remove(n["id"]);
          ctx_.db.resource_notifications.bulk_put(rows);
        });
        // The list now shows only the backend page. Older local rows stay in the table and appear
        // only in the local step of a later fetch.
        list_ = rows;
        std::stable_sort(list_.begin(), list_.end(), newer);
        count_unread();
      }
    } catch (const std::exception& e) {
      // A backend failure only logs; the local list that was already published stands.
      spdlog::warn("[Notifications] the backend's notifications could not be read: {}", e.what());
    }
  }
  status_.loading = false;
  events_.reset(state());
}

asio::awaitable<Json> NotificationsStore::create_notification(Json fields) {
  if (!fields.is_object()) throw Error("invalid_input", "Notification fields must be an object");
  const std::string uid = ctx_.signed_in_user();
  const std::string to = text_of(fields, "user_id");
  require_uuid(to, "user_id");
  const std::string type = text_of(fields, "resource_type");
  if (type != "note" && type != "task") throw Error("invalid_input", "resource_type must be note or task");
  const std::string rid = text_of(fields, "resource_id");
  require_uuid(rid, "resource_id");
  static const std::set<std::string> kinds{"comment", "share", "update", "delete", "mention"};
  const std::string kind = text_of(fields, "notification_type");
  if (!kinds.count(kind)) throw Error("invalid_input", "notification_type must be one of comment, share, update, delete, mention");
  Json content = fields.value("content", Json(nullptr));
  if (!content.is_null() && !content.is_string()) throw Error("invalid_input", "content must be a string");
  // Whatever the caller says, the sender is the signed-in user.
  Json record = {{"id", store::new_uuid_v4()}, {"user_id", to}, {"resource_type", type}, {"resource_id", rid},
                 {"notification_type", kind}, {"actor_id", uid}, {"content", content}, {"read", false},
                 {"read_at", nullptr}, {"created_at", ctx_.now_iso()}};
  ctx_.db.resource_notifications.put(record);
  // Only a notification addressed to the signed-in user enters this list and count. One for
  // another user is written to the local table but not shown.
  if (to == uid) {
    events_.add_front(list_, record);
    ++unread_;
    publish_status();
  }
  if (ctx_.online.is_online()) {
    Json row = record;
    // read_at is left out of the backend insert, while the local copy keeps it as null.
    row.erase("read_at");
    auto r = co_await ctx_.client.from("resource_notifications").insert(std::move(row)).execute();
    if (!r.ok()) spdlog::info("[Notifications] the backend did not take a notification: {}", r.error->message);
  }
  // The record is returned even when the backend refused it.
  co_return record;
}

asio::awaitable<void> NotificationsStore::mark_as_read(std::string id) {
  try {
    require_uuid(id, "id");
    const std::string uid = ctx_.signed_in_user();
    auto n = store::owned_record(ctx_.db.resource_notifications, uid, id);
    // If owned_record finds nothing for this user and id, nothing changes and no error is raised.
    if (!n) co_return;
    const std::string now = ctx_.now_iso();
    const bool was_unread = !n->value("read", false);
    (*n)["read"] = true;
    (*n)["read_at"] = now;
    ctx_.db.resource_notifications.put(*n);
    events_.replace_in(list_, *n);
    // Marking an already read notification refreshes read_at but leaves the count unchanged. The
    // guard keeps the count from going below zero.
    if (was_unread && unread_ > 0) --unread_;
    publish_status();
    if (ctx_.online.is_online()) {
      Json changes = {{"read", true}, {"read_at", now}};
      auto r = co_await ctx_.client.from("resource_notifications").update(std::move(changes)).eq("id", id).execute();
      if (!r.ok()) spdlog::info("[Notifications] marking read did not reach the backend: {}", r.error->message);
    }
  } catch (const std::exception& e) {
    status_.fail(e, events_, status_extras());
  }
}

asio::awaitable<void> NotificationsStore::mark_all_as_read() {
  try {
    const std::string uid = ctx_.signed_in_user();
    const std::string now = ctx_.now_iso();
    std::vector<Json> changed;
    ctx_.db.transaction([&] {
      // Each row is a copy, so the modified copy is written back with put and also collected for
      // publishing.
      for (auto n : ctx_.db.resource_notifications.query(Query::where("user_id").equals(uid))) {
        if (n.value("read", false)) continue;
        n["read"] = true;
        n["read_at"] = now;
        ctx_.db.resource_notifications.put(n);
        changed.push_back(n);
      }
    });
    // The in-memory list is updated in place on its own, keeping any read_at it already had.
    for (auto& n : list_)
      if (!n.value("read", false)) {
        n["read"] = true;
        if (n.value("read_at", Json(nullptr)).is_null()) n["read_at"] = now;
      }
    // Only rows that actually changed in the table are published.
    if (!changed.empty()) events_.upsert(changed);
    unread_ = 0;
    publish_status();
    if (ctx_.online.is_online()) {
      Json changes = {{"read", true}, {"read_at", now}};
      // Filtering on read=false leaves the backend's read_at untouched for rows that were already
      // read.
      auto r = co_await ctx_.client.from("resource_notifications").update(std::move(changes)).eq("user_id", uid).eq("read", false).execute();
      if (!r.ok()) spdlog::info("[Notifications] marking all read did not reach the backend: {}", r.error->message);
    }
  } catch (const std::exception& e) {
    status_.fail(e, events_, status_extras());
  }
}

asio::awaitable<void> NotificationsStore::delete_notification(std::string id) {
  try {
    require_uuid(id, "id");
    const std::string uid = ctx_.signed_in_user();
    auto n = store::owned_record(ctx_.db.resource_notifications, uid, id);
    if (!n) co_return;
    ctx_.db.resource_notifications.remove(id);
    events_.remove_from(list_, id);
    // The count drops only when the deleted notification was unread.
    if (!n->value("read", false) && unread_ > 0) --unread_;
    publish_status();
    if (ctx_.online.is_online()) {
      auto r = co_await ctx_.client.from("resource_notifications").remove().eq("id", id).execute();
      if (!r.ok()) spdlog::info("[Notifications] a deletion did not reach the backend: {}", r.error->message);
    }
  } catch (const std::exception& e) {
    status_.fail(e, events_, status_extras());
  }
}

asio::awaitable<void> NotificationsStore::delete_all_notifications() {
  try {
    const std::string uid = ctx_.signed_in_user();
    ctx_.db.resource_notifications.remove_where(Query::where("user_id").equals(uid));
    list_.clear();
    unread_ = 0;
    // Publishing the whole empty state replaces the list in one event.
    events_.reset(state());
    if (ctx_.online.is_online()) {
      auto r = co_await ctx_.client.from("resource_notifications").remove().eq("user_id", uid).execute();
      if (!r.ok()) spdlog::info("[Notifications] the deletions did not reach the backend: {}", r.error->message);
    }
  } catch (const std::exception& e) {
    status_.fail(e, events_, status_extras());
  }
}

void NotificationsStore::watch() {
  // Calls are counted, so each watch must be matched by one unwatch before the subscription goes.
  ++watchers_;
  ensure_subscription();
}

void NotificationsStore::unwatch() {
  // Extra unwatch calls cannot push the count below zero. The subscription is dropped only when
  // the count reaches zero.
  if (watchers_ > 0) --watchers_;
  if (watchers_ == 0) drop_subscription();
}

void NotificationsStore::ensure_subscription() {
  const std::string uid = current_user();
  if (uid.empty()) {
    drop_subscription();
    return;
  }
  // If already subscribed for this user, nothing happens, so repeated watch calls and auth events
  // do not resubscribe.
  if (subscription_ >= 0 && subscribed_user_ == uid) return;
  drop_subscription();
  store::ChangeFilter filter;
  filter.table = "resource_notifications";
  // The backend delivers only rows the subscriber may read; asking for the user's own rows keeps
  // the feed to them even so.
  filter.filter = "user_id=eq." + uid;
  subscription_ = ctx_.client.realtime().subscribe(
      kChannel, filter, [this](const Json&) { background_.spawn(ctx_.io, fetch_notifications()); },
      [this](const std::string& status) {
        // Any status other than "SUBSCRIBED" marks the feed as not live.
        live_ = status == "SUBSCRIBED";
        // Changes made while the connection was down are read again once it is back.
        if (live_) background_.spawn(ctx_.io, fetch_notifications());
      });
  subscribed_user_ = uid;
}

void NotificationsStore::drop_subscription() {
  // A value of -1 means there is no subscription.
  if (subscription_ < 0) return;
  ctx_.client.realtime().unsubscribe(subscription_);
  subscription_ = -1;
  live_ = false;
  subscribed_user_.clear();
}

}  // namespace brindle::sharing
