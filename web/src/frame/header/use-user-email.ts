// The signed-in user's e-mail, read once from the auth service when the header appears.
import { useEffect, useState } from "react";

import { getUser } from "@/lib/auth-bridge";

export function useUserEmail(): string | null {
  const [email, setEmail] = useState<string | null>(null);
  useEffect(() => {
    let cancelled = false;
    getUser()
      .then(({ data }) => {
        if (!cancelled) setEmail(data.user?.email ?? null);
      })
      .catch(() => undefined);
    return () => {
      cancelled = true;
    };
  }, []);
  return email;
}
