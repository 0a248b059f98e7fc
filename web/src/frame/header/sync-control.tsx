// The manual synchronisation: replays what waits in the sync queue. One run at a time; a check
// mark for two seconds after a run that succeeded. Failures stay silent here (the core reports
// dropped entries itself).
import { Check, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { invoke } from "@/lib/bridge";
import { Tooltip } from "@/ui/tooltip";

const doneMarkMs = 2000;

export function SyncControl() {
  const [running, setRunning] = useState(false);
  const [justDone, setJustDone] = useState(false);
  const [lastSync, setLastSync] = useState<Date | null>(null);
  const busy = useRef(false);
  const doneTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(doneTimer.current), []);

  const run = async () => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    try {
      await invoke("plugin:sync|synchronize");
      setLastSync(new Date());
      setJustDone(true);
      clearTimeout(doneTimer.current);
      doneTimer.current = setTimeout(() => setJustDone(false), doneMarkMs);
    } catch (error) {
      console.error("[Sync] synchronisation failed:", error);
    } finally {
      busy.current = false;
      setRunning(false);
    }
  };

  const Icon = justDone && !running ? Check : RefreshCw;
  return (
    <Tooltip content={lastSync ? `Last sync: ${lastSync.toLocaleTimeString()}` : "Sync data"}>
      <button
        type="button"
        onClick={() => void run()}
        disabled={running}
        aria-busy={running}
        className="inline-flex h-8 items-center gap-1.5 border px-2 text-xs hover:bg-accent disabled:opacity-60"
      >
        <Icon className={`h-3.5 w-3.5 ${running ? "animate-spin" : ""} ${justDone && !running ? "text-green-600" : ""}`} aria-hidden="true" />
        <span className="hidden lg:inline">{running ? "Syncing..." : "Sync"}</span>
        <span className="sr-only lg:hidden">{running ? "Syncing..." : "Sync"}</span>
      </button>
    </Tooltip>
  );
}
