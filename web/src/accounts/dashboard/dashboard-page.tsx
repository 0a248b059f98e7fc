import { DashboardContent } from "@/insight/dashboard/dashboard-content";
import { PageSpinner } from "@/ui/spinner";

import { useSessionGate } from "./use-session-gate";

export function DashboardPage() {
  const gate = useSessionGate();
  if (gate.kind === "signed-out") return <PageSpinner text="Redirection vers la connexion..." />;
  if (gate.kind === "checking") return <PageSpinner text="Chargement..." />;
  return <DashboardContent name={gate.name} />;
}
