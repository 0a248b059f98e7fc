import { useEffect, useState } from "react";

import { getUser } from "@/lib/auth-bridge";
import { navigate } from "@/lib/navigation";

const pollMs = 5000;

/** Checks at once, then every 5 s, whether the address is confirmed; goes to /dashboard when it is. */
export function useConfirmationPoll(email: string | null): boolean {
  const [checking, setChecking] = useState(false);

  useEffect(() => {
    if (!email) return;
    let left = false;
    async function check() {
      setChecking(true);
      try {
        const { data } = await getUser();
        if (!left && data.user?.email_confirmed_at) navigate("/dashboard");
      } catch (error) {
        console.error("[VerifyEmail] check failed:", error);
      } finally {
        if (!left) setChecking(false);
      }
    }
    void check();
    const timer = setInterval(() => void check(), pollMs);
    return () => {
      left = true;
      clearInterval(timer);
    };
  }, [email]);

  return checking;
}
