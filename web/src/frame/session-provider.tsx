// The session watcher: listens to the auth client around every page. A sign-out loads the
// sign-in page in full; a token refresh (after 1000 ms) or a user update (after 500 ms) refreshes
// the current page's data, one refresh for a burst of events, timed from the last one.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";

import { onAuthStateChange } from "@/lib/auth-bridge";
import { fullLoad } from "@/lib/navigation";

const refreshDelays: Record<string, number> = { TOKEN_REFRESHED: 1000, USER_UPDATED: 500 };

/** Grows by one at each data refresh; pages that hold data reload it when it changes. */
const RefreshContext = createContext<number | null>(null);

function useCurrentPath(): string {
  const [path, setPath] = useState(() => window.location.pathname);
  useEffect(() => {
    const update = () => setPath(window.location.pathname);
    window.addEventListener("popstate", update);
    return () => window.removeEventListener("popstate", update);
  }, []);
  return path;
}

export function SessionProvider({ children }: { children: ReactNode }) {
  const path = useCurrentPath();
  const [generation, setGeneration] = useState(0);

  useEffect(() => {
    let cancelled = false;
    let pending: ReturnType<typeof setTimeout> | undefined;
    let unsubscribe: (() => void) | undefined;

    onAuthStateChange((event) => {
      if (cancelled) return;
      if (event === "SIGNED_OUT") {
        fullLoad("/login/");
        return;
      }
      const delay = refreshDelays[event];
      if (delay === undefined) return;
      clearTimeout(pending);
      pending = setTimeout(() => setGeneration((n) => n + 1), delay);
    })
      .then((stop) => {
        if (cancelled) stop();
        else unsubscribe = stop;
      })
      .catch((error: unknown) => console.error("[SessionProvider] cannot watch the session:", error));

    return () => {
      cancelled = true;
      clearTimeout(pending);
      unsubscribe?.();
    };
  }, [path]);

  return <RefreshContext.Provider value={generation}>{children}</RefreshContext.Provider>;
}

/** The data refresh counter of the session watcher. */
export function useDataRefresh(): number {
  const generation = useContext(RefreshContext);
  if (generation === null) throw new Error("useDataRefresh must be used inside SessionProvider");
  return generation;
}
