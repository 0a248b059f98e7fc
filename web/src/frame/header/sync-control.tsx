// The manual synchronisation: replays what waits in the sync queue and refreshes the stores.
// The core owns the run and its last time ("sync:state"), so a run started on another page shows
// here too. One run at a time; a check mark for two seconds after a run that succeeded. Failures
// stay silent here (the core reports dropped entries itself).
import { Check, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { invoke, listen } from "@/lib/bridge";
import { isObject } from "@/lib/check";
import { Tooltip } from "@/ui/tooltip";

const doneMarkMs = 2000;

interface SyncState {
  running: boolean;
  lastSync: Date | null;
}

function toSyncState(value: unknown): SyncState | null {
  if (!isObject(value) || typeof value.running !== "boolean") return null;
  const last = typeof value.lastSync === "string" ? new Date(value.lastSync) : null;
  return { running: value.running, lastSync: last && !Number.isNaN(last.getTime()) ? last : null };
}

function useSyncState(): [SyncState, (next: SyncState) => void] {
  const [state, setState] = useState<SyncState>({ running: false, lastSync: null });
  useEffect(() => {
    let cancelled = false;
    let stop: (() => void) | undefined;
    const apply = (value: unknown) => {
      const next = toSyncState(value);
      if (next && !cancelled) setState(next);
    };
    listen("sync:state", apply)
      .then((s) => (cancelled ? s() : (stop = s)))
      .catch(() => undefined);
    invoke("plugin:sync|state").then(apply, () => undefined);
    return () => {
      cancelled = true;
      stop?.();
    };
  }, []);
  return [state, setState];
}

export function SyncControl() {
  const [state, setState] = useSyncState();
  const [pressed, setPressed] = useState(false);
  const [justDone, setJustDone] = useState(false);
  const busy = useRef(false);
  const doneTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const running = pressed || state.running;

  useEffect(() => () => clearTimeout(doneTimer.current), []);

  const run = async () => {
    if (busy.current || state.running) return;
    busy.current = true;
    setPressed(true);
    try {
      const reply = await invoke<unknown>("plugin:sync|synchronize");
      const next = toSyncState(reply);
      if (next) setState(next);
      if (isObject(reply) && reply.synced === true) {
        setJustDone(true);
        clearTimeout(doneTimer.current);
        doneTimer.current = setTimeout(() => setJustDone(false), doneMarkMs);
      }
    } catch (error) {
      console.error("[Sync] synchronisation failed:", error);
    } finally {
      busy.current = false;
      setPressed(false);
    }
  };

  const Icon = justDone && !running ? Check : RefreshCw;
  const label = running ? "Syncing..." : "Sync";
  return (
    <Tooltip content={state.lastSync ? `Last sync: ${state.lastSync.toLocaleTimeString()}` : "Sync data"}>
      <button
        type="button"
        onClick={() => void run()}
        disabled={running}
        aria-busy={running}
        className="inline-flex h-8 items-center gap-1.5 border px-2 text-xs hover:bg-accent disabled:opacity-60"
      >
        <Icon className={`h-3.5 w-3.5 ${running ? "animate-spin" : ""} ${justDone && !running ? "text-green-600" : ""}`} aria-hidden="true" />
        <span className="hidden lg:inline">{label}</span>
        <span className="sr-only lg:hidden">{label}</span>
      </button>
    </Tooltip>
  );
}
