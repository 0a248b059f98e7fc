import { PageSpinner } from "@/ui/spinner";

import { useAuthCallback } from "./use-auth-callback";

export function AuthCallbackPage() {
  useAuthCallback();
  return <PageSpinner text="Authenticating..." />;
}
