/*
 * Binds the "plugin:shares|…", "plugin:comments|…" and "plugin:notifications|…" bridge commands to
 * store methods. Each handler reads its named arguments, awaits the matching store call and
 * returns that call's result, or null when the method returns nothing. The stores are reached
 * through the getter functions at call time, not at registration, so each call works on whatever
 * store the getter returns then. Errors thrown while reading arguments or inside a store method
 * pass out of the handler unchanged.
 */
#include "sharing/sharing_commands.h"

namespace brindle::sharing {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

// The getters are copied into each handler, so they must stay callable for as long as the registry
// keeps the handlers.
void register_sharing_commands(bridge::CommandRegistry& r, std::function<SharingStore&()> sharing,
                               std::function<NotificationsStore&()> notifications) {
  // --- shares ---
  r.add("plugin:shares|state", [sharing](const CallContext&, const Args&) -> asio::awaitable<Json> {
    // The state commands return a snapshot of the store's current state without touching the
    // backend.
    co_return sharing().shares_state();
  });
  r.add("plugin:shares|fetchShares", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // Arguments are copied into locals before the first co_await. The handler then never reads the
    // referenced Args after it suspends.
    std::string type = a.string("resourceType"), id = a.string("resourceId");
    co_await sharing().fetch_shares(std::move(type), std::move(id));
    // fetchShares answers null; the loaded shares reach the caller through the shares state.
    co_return nullptr;
  });
  r.add("plugin:shares|createShare", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json share = a.object("share");
    // createShare returns whatever create_share yields for the new share.
    co_return co_await sharing().create_share(std::move(share));
  });
  r.add("plugin:shares|updateShare", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    co_await sharing().update_share(std::move(id), std::move(changes));
    // updateShare answers null, unlike createShare.
    co_return nullptr;
  });
  r.add("plugin:shares|deleteShare", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    // deleteShare passes on whatever delete_share returns.
    co_return co_await sharing().delete_share(std::move(id));
  });
  r.add("plugin:shares|getSharesForResource", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // This handler has no co_await, so it can read the arguments straight from a without copying
    // them first.
    co_return Json(sharing().shares_for(a.string("resourceType"), a.string("resourceId")));
  });
  r.add("plugin:shares|searchUsers", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string text = a.string("text"), type = a.string("resourceType"), id = a.string("resourceId");
    // Vector results are wrapped in Json so they reach the caller as an array.
    co_return Json(co_await sharing().search_users(std::move(text), std::move(type), std::move(id)));
  });
  r.add("plugin:shares|getProfile", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_return co_await sharing().get_profile(std::move(id));
  });
  r.add("plugin:shares|getSharedResource", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string type = a.string("resourceType"), id = a.string("resourceId");
    co_return co_await sharing().shared_resource(std::move(type), std::move(id));
  });
  r.add("plugin:shares|deleteSharedResource", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string type = a.string("resourceType"), id = a.string("resourceId");
    co_await sharing().delete_shared_resource(std::move(type), std::move(id));
    // deleteSharedResource answers null once the store call has finished.
    co_return nullptr;
  });
  r.add("plugin:shares|syncShares", [sharing](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await sharing().sync_sharing();
    // syncShares answers null, so the caller learns nothing more than that the sync has finished.
    co_return nullptr;
  });

  // --- comments ---
  r.add("plugin:comments|state", [sharing](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return sharing().comments_state();
  });
  r.add("plugin:comments|fetchComments", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string type = a.string("resourceType"), id = a.string("resourceId");
    co_await sharing().fetch_comments(std::move(type), std::move(id));
    co_return nullptr;
  });
  r.add("plugin:comments|addComment", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json comment = a.object("comment");
    // addComment returns whatever add_comment yields for the comment.
    co_return co_await sharing().add_comment(std::move(comment));
  });
  r.add("plugin:comments|updateComment", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id"), content = a.string("content");
    // Only the new content string is passed; other comment fields cannot be changed through this
    // command.
    co_await sharing().update_comment(std::move(id), std::move(content));
    co_return nullptr;
  });
  r.add("plugin:comments|deleteComment", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await sharing().delete_comment(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:comments|getCommentsForResource", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // Like getSharesForResource, this is a read with no suspension.
    co_return Json(sharing().comments_for(a.string("resourceType"), a.string("resourceId")));
  });
  r.add("plugin:comments|getParticipants", [sharing](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string type = a.string("resourceType"), id = a.string("resourceId");
    // The participants list is wrapped into a JSON array.
    co_return Json(co_await sharing().participants(std::move(type), std::move(id)));
  });

  // --- notifications ---
  r.add("plugin:notifications|state", [notifications](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return notifications().state();
  });
  r.add("plugin:notifications|fetchNotifications", [notifications](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await notifications().fetch_notifications();
    co_return nullptr;
  });
  r.add("plugin:notifications|createNotification", [notifications](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json n = a.object("notification");
    // The "notification" object is checked by create_notification, which throws on bad fields.
    co_return co_await notifications().create_notification(std::move(n));
  });
  r.add("plugin:notifications|markAsRead", [notifications](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    // mark_as_read catches its own errors into the notifications state, so this command answers
    // null even when the change failed. The same holds for the other mark and delete notification
    // commands.
    co_await notifications().mark_as_read(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:notifications|markAllAsRead", [notifications](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await notifications().mark_all_as_read();
    co_return nullptr;
  });
  r.add("plugin:notifications|deleteNotification", [notifications](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await notifications().delete_notification(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:notifications|deleteAllNotifications", [notifications](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await notifications().delete_all_notifications();
    co_return nullptr;
  });
  r.add("plugin:notifications|watch", [notifications](const CallContext&, const Args&) -> asio::awaitable<Json> {
    // watch and unwatch run without suspending and are counted by the store. A centre that calls
    // watch must call unwatch once, or the live feed stays subscribed.
    notifications().watch();
    co_return nullptr;
  });
  r.add("plugin:notifications|unwatch", [notifications](const CallContext&, const Args&) -> asio::awaitable<Json> {
    notifications().unwatch();
    co_return nullptr;
  });
}

}  // namespace brindle::sharing
