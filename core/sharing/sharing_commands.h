// Bridge bindings of the share-and-comment store and the notification store. Arguments are one
// object; records keep their snake_case fields. Each group offers `state` and emits its changes on
// "store:<group>" (store/store_events.h).
//
//   plugin:shares|fetchShares        {resourceType, resourceId}                  -> null
//   plugin:shares|createShare        {share: {resource_type, resource_id, shared_with_user_id, permission?}} -> id
//   plugin:shares|updateShare        {id, changes: {permission}}                 -> null
//   plugin:shares|deleteShare        {id}                                        -> {pending}
//   plugin:shares|getSharesForResource {resourceType, resourceId}                -> [shares]
//   plugin:shares|searchUsers        {text, resourceType, resourceId}            -> [{id, email, full_name}]
//   plugin:shares|getProfile         {id}                                        -> {id, email, full_name} or null
//   plugin:shares|getSharedResource  {resourceType, resourceId}                  -> {resource, permission} or null
//   plugin:shares|deleteSharedResource {resourceType, resourceId}                -> null (admin recipients)
//   plugin:shares|syncShares         {}                                          -> null
//
//   plugin:comments|fetchComments    {resourceType, resourceId}                  -> null
//   plugin:comments|addComment       {comment: {resource_type, resource_id, content, parent_comment_id?}} -> comment
//   plugin:comments|updateComment    {id, content}                               -> null
//   plugin:comments|deleteComment    {id}                                        -> null
//   plugin:comments|getCommentsForResource {resourceType, resourceId}            -> [comments]
//   plugin:comments|getParticipants  {resourceType, resourceId}                  -> [{id, email, full_name}]
//
//   plugin:notifications|fetchNotifications {}   plugin:notifications|markAllAsRead {}
//   plugin:notifications|createNotification {notification: {user_id, resource_type, resource_id,
//                                            notification_type, content?}}       -> notification
//   plugin:notifications|markAsRead {id}         plugin:notifications|deleteNotification {id}
//   plugin:notifications|deleteAllNotifications {}
//   plugin:notifications|watch {} / unwatch {}   a notification centre is shown / gone (live feed)
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "sharing/notifications_store.h"
#include "sharing/sharing_store.h"

namespace brindle::sharing {

void register_sharing_commands(bridge::CommandRegistry& registry, std::function<SharingStore&()> sharing,
                               std::function<NotificationsStore&()> notifications);

}  // namespace brindle::sharing
