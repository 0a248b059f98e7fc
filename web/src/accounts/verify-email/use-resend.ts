import { useEffect, useState } from "react";

import { resend } from "@/lib/auth-bridge";

import { emailRedirectTo } from "../login-history";

/** The resend button's work: busy flag, success banner (5 s) and error text. */
export function useResend(email: string) {
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!sent) return;
    const timer = setTimeout(() => setSent(false), 5000);
    return () => clearTimeout(timer);
  }, [sent]);

  async function send() {
    setError(null);
    setSent(false);
    setSending(true);
    try {
      const { error: failure } = await resend("signup", email, await emailRedirectTo());
      if (failure) setError(failure.message);
      else setSent(true);
    } catch {
      setError("Une erreur inattendue s'est produite");
    } finally {
      setSending(false);
    }
  }

  return { sending, sent, error, send };
}
