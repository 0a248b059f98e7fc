// The timer's keys on the Pomodoro page: Space starts, pauses or resumes, R resets, S skips to the
// next phase.
import { toast } from "@/ui/toaster";
import { useShortcuts } from "@/ui/use-shortcut";

import { pomodoroOperations, usePomodoroStore } from "../use-pomodoro-store";

function failed(error: unknown): void {
  toast.error(error instanceof Error ? error.message : String(error));
}

export function usePomodoroKeys(): void {
  const status = usePomodoroStore((s) => s.status);
  useShortcuts({
    " ": () => {
      const next = status === "idle" ? pomodoroOperations.startWork() : status === "paused" ? pomodoroOperations.resume() : pomodoroOperations.pause();
      next.catch(failed);
    },
    r: () => void pomodoroOperations.reset().catch(failed),
    s: () => void pomodoroOperations.skip().catch(failed),
  });
}
