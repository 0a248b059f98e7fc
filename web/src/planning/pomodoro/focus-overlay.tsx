// The full-screen focus overlay, shown while the timer's focus mode is on.
import { Pause, Play, Square, X } from "lucide-react";
import { useEffect } from "react";

import { toast } from "@/ui/toaster";

import { formatTime, pomodoroOperations, usePomodoroStore } from "../use-pomodoro-store";
import { focusTexts, statusColours } from "./pomodoro-look";
import { ProgressRing } from "./progress-ring";

function failed(error: unknown): void {
  toast.error(error instanceof Error ? error.message : String(error));
}

export function FocusOverlay() {
  const shown = usePomodoroStore((s) => s.isFocusMode);
  const status = usePomodoroStore((s) => s.status);
  const timeRemaining = usePomodoroStore((s) => s.timeRemaining);
  const progress = usePomodoroStore((s) => s.progress);
  const hasTask = usePomodoroStore((s) => s.currentTaskId !== null);
  const close = () => void pomodoroOperations.setFocusMode(false).catch(failed);

  useEffect(() => {
    if (!shown) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [shown]);

  if (!shown) return null;
  const { label, message } = focusTexts[status];
  const idle = status === "idle";
  const paused = status === "paused";
  return (
    <div role="dialog" aria-label="Focus" className="fixed inset-0 z-[60] flex animate-[focus-in_0.2s_ease-out] flex-col items-center justify-center gap-6 bg-background">
      <button type="button" title="Exit Focus Mode (Esc)" aria-label="Exit Focus Mode (Esc)" onClick={close} className="absolute top-4 right-4 p-2 hover:bg-accent">
        <X className="h-5 w-5" />
      </button>
      <span className={`rounded-full px-3 py-1 text-sm font-medium ${statusColours[status]}`}>{label}</span>
      <p className="text-lg text-muted-foreground">{message}</p>
      <ProgressRing progress={progress} size={280} stroke={10}>
        <span className="font-mono text-6xl tabular-nums">{formatTime(timeRemaining)}</span>
      </ProgressRing>
      {hasTask ? <p className="text-sm text-muted-foreground">Working on task...</p> : null}
      <div className="flex items-center gap-4">
        {idle || paused ? (
          <button
            type="button"
            aria-label={idle ? "Start" : "Resume"}
            onClick={() => (idle ? pomodoroOperations.startWork() : pomodoroOperations.resume()).catch(failed)}
            className="flex h-16 w-16 items-center justify-center rounded-full bg-foreground text-background"
          >
            <Play className="h-7 w-7" />
          </button>
        ) : (
          <button type="button" aria-label="Pause" onClick={() => pomodoroOperations.pause().catch(failed)} className="flex h-16 w-16 items-center justify-center rounded-full bg-foreground text-background">
            <Pause className="h-7 w-7" />
          </button>
        )}
        {!idle ? (
          <button type="button" title="Stop Session" aria-label="Stop Session" onClick={() => pomodoroOperations.stop().catch(failed)} className="flex h-12 w-12 items-center justify-center rounded-full border">
            <Square className="h-5 w-5" />
          </button>
        ) : null}
      </div>
    </div>
  );
}
