import { PageSpinner } from "@/ui/spinner";

import { useSessionGate } from "./use-session-gate";

function Greeting({ name }: { name: string }) {
  return (
    <main className="mx-auto max-w-4xl space-y-6 p-6">
      <header className="flex flex-wrap items-center justify-between gap-4">
        <div>
          <h1 className="text-3xl font-bold">Welcome back, {name}!</h1>
          <p className="text-muted-foreground">Here's what's happening with your tasks and notes</p>
        </div>
      </header>
    </main>
  );
}

export function DashboardPage() {
  const gate = useSessionGate();
  if (gate.kind === "signed-out") return <PageSpinner text="Redirection vers la connexion..." />;
  if (gate.kind === "checking") return <PageSpinner text="Chargement..." />;
  return <Greeting name={gate.name} />;
}
