// Notifications the core hands to this page ("notification:show", sent to one open page): shown
// with the browser's Notification API. A click brings the window forward and opens the address
// in the notification's data. The desktop shows them natively and sends none here unless it
// cannot.
import { useEffect } from "react";

import { listen } from "@/lib/bridge";
import { isObject } from "@/lib/check";
import { navigate } from "@/lib/navigation";

function show(payload: Record<string, unknown>): void {
  if (typeof Notification === "undefined" || Notification.permission !== "granted") return;
  const title = typeof payload.title === "string" ? payload.title : "";
  if (!title) return;
  const data = isObject(payload.data) ? payload.data : {};
  const notification = new Notification(title, {
    body: typeof payload.body === "string" ? payload.body : undefined,
    tag: typeof payload.tag === "string" ? payload.tag : undefined,
    icon: typeof payload.icon === "string" ? payload.icon : undefined,
    badge: typeof payload.icon === "string" ? payload.icon : undefined,
    requireInteraction: payload.requireInteraction === true,
    data,
  });
  notification.onclick = () => {
    window.focus();
    if (typeof data.url === "string" && data.url.startsWith("/")) navigate(data.url);
    notification.close();
  };
}

/** True once the browser lets this page show notifications; asks the user once when not yet asked. */
async function allowed(): Promise<boolean> {
  if (typeof Notification === "undefined") return false;
  if (Notification.permission === "default") await Notification.requestPermission().catch(() => undefined);
  return Notification.permission === "granted";
}

/**
 * The page listens only while it may show notifications: the core counts the pages that listen
 * and marks a reminder sent only when one of them took it.
 */
export function useSystemNotifications(): void {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let cancelled = false;
    void allowed()
      .then((ok) => {
        if (!ok || cancelled) return undefined;
        return listen<unknown>("notification:show", (payload) => {
          if (!isObject(payload)) return;
          try {
            show(payload);
          } catch (error) {
            console.error("[Notifications] could not show:", error);
          }
        });
      })
      .then((s) => {
        if (!s) return;
        if (cancelled) s();
        else stop = s;
      })
      .catch(() => undefined);
    return () => {
      cancelled = true;
      stop?.();
    };
  }, []);
}
