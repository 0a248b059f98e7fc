// A signed-in page whose screens are not available yet: its title and an empty state.
import { Construction } from "lucide-react";
import type { ReactNode } from "react";

export function PlaceholderPage({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <main className="mx-auto max-w-6xl space-y-6 p-6">
      <h1 className="text-3xl font-bold">{title}</h1>
      {children ?? (
        <div className="flex flex-col items-center gap-3 border border-dashed p-12 text-center text-muted-foreground">
          <Construction className="h-8 w-8" aria-hidden="true" />
          <p>Cette page arrive bientôt.</p>
        </div>
      )}
    </main>
  );
}
