// In the desktop, a confirmation link opened in the browser lands on the application's loopback
// receiver, which asks the window to open its own /auth/callback page with the link's code.
import { useEffect } from "react";

import { isDesktop, listen } from "@/lib/bridge";
import { isObject } from "@/lib/check";
import { navigate } from "@/lib/navigation";

export function useDesktopAuthCallback(): void {
  useEffect(() => {
    if (!isDesktop()) return;
    let stop: (() => void) | undefined;
    let cancelled = false;
    listen<unknown>("accounts:authCallback", (payload) => {
      if (!isObject(payload) || typeof payload.path !== "string") return;
      // Only the application's own return page is opened this way.
      if (payload.path === "/auth/callback" || payload.path.startsWith("/auth/callback?")) navigate(payload.path);
    })
      .then((s) => (cancelled ? s() : (stop = s)))
      .catch((error: unknown) => console.error("[Accounts] cannot listen for confirmation links:", error));
    return () => {
      cancelled = true;
      stop?.();
    };
  }, []);
}
