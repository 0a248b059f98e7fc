// Toasts the core asks for ("toast" events: {type, message, description?}).
import { useEffect } from "react";

import { listen } from "@/lib/bridge";
import { isObject } from "@/lib/check";
import { toast } from "@/ui/toaster";

export function useCoreToasts(): void {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let cancelled = false;
    listen<unknown>("toast", (payload) => {
      if (!isObject(payload)) return;
      const message = typeof payload.message === "string" ? payload.message : typeof payload.title === "string" ? payload.title : "";
      if (!message) return;
      const description = typeof payload.description === "string" ? payload.description : undefined;
      const options = { description };
      if (payload.type === "error") toast.error(message, options);
      else if (payload.type === "success") toast.success(message, options);
      else toast.info(message, options);
    })
      .then((s) => (cancelled ? s() : (stop = s)))
      .catch((error: unknown) => console.error("[Toasts] cannot listen to the core:", error));
    return () => {
      cancelled = true;
      stop?.();
    };
  }, []);
}
