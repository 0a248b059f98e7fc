// The dashboard's session gate: a visitor without a session is sent to the sign-in page, after
// a few quick checks on the desktop (its stored session may take a moment to come back) and a
// grace period during which a sign-in event still lets them in.
import { useEffect, useState } from "react";

import { onAuthStateChange, type AuthSession } from "@/lib/auth-bridge";
import { fullLoad } from "@/lib/navigation";

import { findStoredSession } from "../stored-session";

export type GateState = { kind: "checking" } | { kind: "passed"; name: string } | { kind: "signed-out" };

function displayName(session: AuthSession): string {
  const email = session.user?.email;
  return email ? (email.split("@")[0] ?? email) : "there";
}

export function useSessionGate(): GateState {
  const [state, setState] = useState<GateState>({ kind: "checking" });

  useEffect(() => {
    let left = false;
    let seen = false;
    let grace: ReturnType<typeof setTimeout> | undefined;
    let stopListening: (() => void) | undefined;

    const pass = (session: AuthSession) => {
      if (left) return;
      seen = true;
      clearTimeout(grace);
      setState({ kind: "passed", name: displayName(session) });
    };

    onAuthStateChange((event, session) => {
      if (left) return;
      if (event === "SIGNED_OUT") {
        clearTimeout(grace);
        setState({ kind: "signed-out" });
        fullLoad("/login/");
        return;
      }
      if (session?.user) pass(session);
    })
      .then((stop) => (left ? stop() : (stopListening = stop)))
      .catch((error: unknown) => console.error("Dashboard: Error checking session:", error));

    async function run() {
      const { session, timeouts, desktop } = await findStoredSession(() => left || seen);
      if (left || seen) return;
      if (session) {
        pass(session);
        return;
      }
      const gracePeriod = timeouts?.dashboardGracePeriodMs ?? (desktop ? 20000 : 10000);
      grace = setTimeout(() => {
        if (!left && !seen) fullLoad("/login/");
      }, gracePeriod);
    }
    void run();

    return () => {
      left = true;
      clearTimeout(grace);
      stopListening?.();
    };
  }, []);

  return state;
}
