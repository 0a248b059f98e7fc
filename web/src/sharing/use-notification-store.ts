// useNotificationStore: the notification store of the core, mirrored ({list, loading, error,
// unreadCount}). The live feed runs in the core while a notification centre is shown.
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

import type { ResourceType } from "./use-sharing-store";

export type NotificationType = "comment" | "share" | "update" | "delete" | "mention";

export interface ResourceNotification {
  id: string;
  user_id: string;
  resource_type: ResourceType;
  resource_id: string;
  notification_type: NotificationType | (string & {});
  actor_id: string | null;
  content: string | null;
  read: boolean;
  read_at: string | null;
  created_at: string;
  [field: string]: unknown;
}

type NotificationState = StoreState<ResourceNotification> & { unreadCount?: number };

const mirror = createMirror<ResourceNotification>("notifications");

export const notificationOperations = {
  fetchNotifications: () => invoke<null>("plugin:notifications|fetchNotifications"),
  markAsRead: (id: string) => invoke<null>("plugin:notifications|markAsRead", { id }),
  markAllAsRead: () => invoke<null>("plugin:notifications|markAllAsRead"),
  deleteNotification: (id: string) => invoke<null>("plugin:notifications|deleteNotification", { id }),
  deleteAllNotifications: () => invoke<null>("plugin:notifications|deleteAllNotifications"),
  watch: () => invoke<null>("plugin:notifications|watch"),
  unwatch: () => invoke<null>("plugin:notifications|unwatch"),
};

export function useNotificationStore<S>(
  select: (state: NotificationState & { notifications: ResourceNotification[]; unreadCount: number }) => S,
): S {
  return useMirror(mirror, (s) => {
    const n = s as NotificationState;
    return select({ ...n, notifications: n.list, unreadCount: typeof n.unreadCount === "number" ? n.unreadCount : 0 });
  });
}

/** Filters of what is loaded. */
export const getUnreadNotifications = (list: ResourceNotification[]) => list.filter((n) => !n.read);
export const getNotificationsByType = (list: ResourceNotification[], type: string) => list.filter((n) => n.notification_type === type);
