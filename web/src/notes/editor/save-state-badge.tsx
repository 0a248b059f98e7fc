// The save state beside the title: saving, never saved, or how long ago.
import { useEffect, useState } from "react";

const hoursMinutes = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit" });

export function saveStateText(lastSaved: Date | null, now: Date): string {
  if (!lastSaved) return "Non enregistré";
  const seconds = (now.getTime() - lastSaved.getTime()) / 1000;
  if (seconds < 60) return "Enregistré à l'instant";
  if (seconds < 3600) return `Enregistré il y a ${Math.floor(seconds / 60)} min`;
  return `Enregistré à ${hoursMinutes.format(lastSaved)}`;
}

export function SaveStateBadge({ saving, lastSaved }: { saving: boolean; lastSaved: Date | null }) {
  // Redrawn now and then, so that "il y a N min" moves on while nothing else changes.
  const [, setTick] = useState(0);
  useEffect(() => {
    const id = setInterval(() => setTick((t) => t + 1), 15000);
    return () => clearInterval(id);
  }, []);
  return (
    <span data-save-state className="inline-flex shrink-0 items-center gap-1.5 text-xs text-muted-foreground">
      <span aria-hidden="true" className={`h-2 w-2 rounded-full ${saving ? "animate-pulse bg-yellow-500" : "bg-green-500"}`} />
      {saving ? "Enregistrement..." : saveStateText(lastSaved, new Date())}
    </span>
  );
}
