import { useEffect, useRef } from "react";

import { signOut } from "@/lib/auth-bridge";
import { navigate } from "@/lib/navigation";
import { PageSpinner } from "@/ui/spinner";

function useSignOutOnArrival(): void {
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    signOut()
      .catch((error: unknown) => console.error("[Logout] sign-out failed:", error))
      .finally(() => navigate("/login"));
  }, []);
}

export function LogoutPage() {
  useSignOutOnArrival();
  return <PageSpinner text="Déconnexion en cours..." />;
}
