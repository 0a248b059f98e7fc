// The session a page finds when it opens. On the desktop the stored session may take a moment to
// come back after a launch, so the window checks a few times before it concludes there is none.
import { useEffect, useState } from "react";

import { getSession, onAuthStateChange, type AuthSession } from "@/lib/auth-bridge";
import { wait } from "@/lib/navigation";
import { getAuthTimeouts, getPlatform, type AuthTimeouts } from "@/lib/platform";

async function currentSession(): Promise<AuthSession | null> {
  try {
    const { data, error } = await getSession();
    if (error) throw error;
    return data.session?.user ? data.session : null;
  } catch (error) {
    console.error("Session check failed:", error);
    return null;
  }
}

export interface StoredSessionLookup {
  session: AuthSession | null;
  desktop: boolean;
  timeouts: AuthTimeouts | null;
}

/**
 * The signed-in session, if any: one check on the web, up to the configured number of checks on
 * the desktop. `stopped` ends the checks early (the page left, or a sign-in event already came).
 */
export async function findStoredSession(stopped: () => boolean): Promise<StoredSessionLookup> {
  let session = await currentSession();
  const platform = await getPlatform().catch(() => "web" as const);
  const timeouts = await getAuthTimeouts().catch(() => null);
  const desktop = platform === "desktop" || platform === "static";
  const checks = timeouts?.dashboardInitialChecks ?? (desktop ? 10 : 3);
  const interval = timeouts?.dashboardCheckIntervalMs ?? 200;
  if (!session && desktop) {
    for (let i = 1; i < checks && !session && !stopped(); i += 1) {
      await wait(interval);
      if (stopped()) break;
      session = await currentSession();
    }
  }
  return { session, desktop, timeouts };
}

export type StoredSessionState =
  | { kind: "checking" }
  | { kind: "signed-in"; session: AuthSession; desktop: boolean }
  | { kind: "signed-out"; desktop: boolean };

/** The visitor's session as a public page sees it: checked on opening, and any later sign-in. */
export function useStoredSession(): StoredSessionState {
  const [state, setState] = useState<StoredSessionState>({ kind: "checking" });

  useEffect(() => {
    let left = false;
    let found = false;
    let stopListening: (() => void) | undefined;
    const onDesktop = getPlatform()
      .then((platform) => platform === "desktop" || platform === "static")
      .catch(() => false);

    onAuthStateChange((event, session) => {
      if (left) return;
      if (event === "SIGNED_OUT") {
        found = false;
        void onDesktop.then((desktop) => !left && setState({ kind: "signed-out", desktop }));
      } else if (session?.user) {
        found = true;
        void onDesktop.then((desktop) => !left && setState({ kind: "signed-in", session, desktop }));
      }
    })
      .then((stop) => (left ? stop() : (stopListening = stop)))
      .catch((error: unknown) => console.error("Session watch failed:", error));

    void findStoredSession(() => left || found).then(({ session, desktop }) => {
      if (left || found) return;
      setState(session ? { kind: "signed-in", session, desktop } : { kind: "signed-out", desktop });
    });

    return () => {
      left = true;
      stopListening?.();
    };
  }, []);

  return state;
}
