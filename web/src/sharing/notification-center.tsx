// NotificationCenter: the bell of the header. Loads the user's notifications when shown and keeps
// the core's live feed on while it is, so a share or a comment by someone else appears at once.
import { AtSign, Bell, Check, MessageSquare, Pencil, Share2, Trash2 } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";

import { navigate } from "@/lib/navigation";
import { Menu, MenuContent, MenuItem, MenuLabel, MenuSeparator, MenuTrigger } from "@/ui/menu";

import { timeAgo } from "./time-ago";
import { notificationOperations, useNotificationStore, type ResourceNotification } from "./use-notification-store";

const icon = "h-4 w-4 shrink-0";

export function describeNotification(n: ResourceNotification): { icon: ReactNode; text: string } {
  switch (n.notification_type) {
    case "comment":
      return { icon: <MessageSquare className={icon} aria-hidden="true" />, text: `New comment: ${n.content ?? ""}` };
    case "share":
      return { icon: <Share2 className={icon} aria-hidden="true" />, text: `Shared with you: ${n.resource_type}` };
    case "update":
      return { icon: <Pencil className={icon} aria-hidden="true" />, text: `Updated: ${n.resource_type} ${n.content ?? ""}` };
    case "delete":
      return { icon: <Trash2 className={icon} aria-hidden="true" />, text: `Deleted: ${n.resource_type}` };
    case "mention":
      return { icon: <AtSign className={icon} aria-hidden="true" />, text: `You were mentioned in a ${n.resource_type}` };
    default:
      return { icon: <Bell className={icon} aria-hidden="true" />, text: n.content ?? "" };
  }
}

export function resourceAddress(n: ResourceNotification): string {
  return `${n.resource_type === "task" ? "/tasks" : "/notes"}?id=${encodeURIComponent(n.resource_id)}`;
}

export function NotificationCenter() {
  const [open, setOpen] = useState(false);
  const notifications = useNotificationStore((s) => s.notifications);
  const unread = useNotificationStore((s) => s.unreadCount);

  useEffect(() => {
    void notificationOperations.watch().catch(() => undefined);
    void notificationOperations.fetchNotifications().catch(() => undefined);
    return () => void notificationOperations.unwatch().catch(() => undefined);
  }, []);

  const choose = (n: ResourceNotification) => {
    if (!n.read) void notificationOperations.markAsRead(n.id).catch(() => undefined);
    setOpen(false);
    navigate(resourceAddress(n));
  };

  return (
    <Menu open={open} onOpenChange={setOpen}>
      <MenuTrigger aria-label="Notifications" data-notification-bell className="relative inline-flex h-9 w-9 items-center justify-center hover:bg-accent">
        <Bell className="h-4 w-4" aria-hidden="true" />
        {unread > 0 ? (
          <span data-unread-count className="absolute top-0.5 right-0.5 min-w-4 rounded-full bg-red-600 px-1 text-[10px] leading-4 text-white">
            {unread > 9 ? "9+" : unread}
          </span>
        ) : null}
      </MenuTrigger>
      <MenuContent className="w-80">
        <div className="flex items-center justify-between">
          <MenuLabel>Notifications</MenuLabel>
          {unread > 0 ? (
            <button type="button" onClick={() => void notificationOperations.markAllAsRead().catch(() => undefined)} className="px-2 text-xs hover:underline">
              Mark all read
            </button>
          ) : null}
        </div>
        <MenuSeparator />
        {notifications.length === 0 ? (
          <div className="flex flex-col items-center gap-2 py-6 text-sm text-muted-foreground">
            <Bell className="h-6 w-6" aria-hidden="true" />
            No notifications yet
          </div>
        ) : (
          <>
            <div className="max-h-96 overflow-y-auto">
              {notifications.map((n) => {
                const { icon: glyph, text } = describeNotification(n);
                return (
                  <MenuItem key={n.id} data-notification={n.notification_type} data-unread={!n.read || undefined}
                    onSelect={() => choose(n)} className={`items-start ${n.read ? "" : "bg-accent/50 font-semibold"}`}>
                    {glyph}
                    <span className="min-w-0 flex-1">
                      <span className="block break-words">{text}</span>
                      <span className="block text-xs font-normal text-muted-foreground">{timeAgo(n.created_at, "en")}</span>
                    </span>
                    {!n.read ? (
                      <button type="button" aria-label="Mark as read" className="p-1 hover:bg-background"
                        onClick={(e) => { e.stopPropagation(); void notificationOperations.markAsRead(n.id).catch(() => undefined); }}>
                        <Check className="h-3 w-3" aria-hidden="true" />
                      </button>
                    ) : null}
                    <button type="button" aria-label="Delete notification" className="p-1 hover:bg-background"
                      onClick={(e) => { e.stopPropagation(); void notificationOperations.deleteNotification(n.id).catch(() => undefined); }}>
                      <Trash2 className="h-3 w-3" aria-hidden="true" />
                    </button>
                  </MenuItem>
                );
              })}
            </div>
            <MenuSeparator />
            <MenuItem onSelect={() => navigate("/notifications")} className="justify-center text-xs">View all notifications</MenuItem>
          </>
        )}
      </MenuContent>
    </Menu>
  );
}
