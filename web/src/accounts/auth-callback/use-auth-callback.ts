import { useEffect, useRef } from "react";

import { exchangeCodeForSession, getSession } from "@/lib/auth-bridge";
import { navigate } from "@/lib/navigation";
import { toastOnNextPage } from "@/ui/toaster";

import { logLoginAttempt } from "../login-history";

async function handleReturn(params: URLSearchParams): Promise<void> {
  const error = params.get("error");
  if (error) {
    const text = params.get("error_description") || error;
    toastOnNextPage("error", "Authentication Error", text);
    navigate(`/login?error=${encodeURIComponent(text)}`);
    return;
  }
  const code = params.get("code");
  if (code) {
    try {
      const { data, error: failure } = await exchangeCodeForSession(code);
      if (failure) {
        console.error("Exchange error:", failure);
        toastOnNextPage("error", "Authentication Failed", "Failed to exchange authentication code.");
        navigate("/login?error=auth_code_exchange_failed");
        return;
      }
      if (data.user) {
        // Waited for, so the attempt is on record before the dashboard opens.
        await logLoginAttempt({
          email: data.user.email ?? "",
          status: "success",
          userId: data.user.id,
          userAgent: navigator.userAgent,
        });
        navigate("/dashboard");
      } else {
        navigate("/login");
      }
    } catch (exception) {
      console.error("Callback error:", exception);
      navigate("/login?error=unexpected_error");
    }
    return;
  }
  const { data } = await getSession();
  navigate(data.session ? "/dashboard" : "/login");
}

/** Handles the return from the confirmation link once per page load. */
export function useAuthCallback(): void {
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    handleReturn(new URLSearchParams(window.location.search)).catch((exception: unknown) => {
      console.error("Callback error:", exception);
      navigate("/login?error=unexpected_error");
    });
  }, []);
}
