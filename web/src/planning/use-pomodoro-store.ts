// usePomodoroStore: the Pomodoro timer of the core, mirrored. The timer counts in the core, so it
// keeps running across pages; this mirror only shows it and forwards the controls.
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

export type PomodoroStatus = "idle" | "work" | "shortBreak" | "longBreak" | "paused";
export type PomodoroPhase = "work" | "shortBreak" | "longBreak";

export interface PomodoroSettings {
  workDuration: number;
  shortBreakDuration: number;
  longBreakDuration: number;
  autoStartBreaks: boolean;
  autoStartPomodoros: boolean;
  soundEnabled: boolean;
  notificationsEnabled: boolean;
}

export interface PomodoroSession {
  id: string;
  user_id: string;
  task_id?: string;
  session_type: "work";
  duration_minutes: number;
  completed_at: string;
  was_interrupted: boolean;
  created_at: string;
  synced: boolean;
}

export interface PomodoroState {
  status: PomodoroStatus;
  pausedPhase: PomodoroPhase | null;
  timeRemaining: number;
  phaseLength: number;
  progress: number;
  currentTaskId: string | null;
  sessionsCompleted: number;
  settings: PomodoroSettings;
  isFocusMode: boolean;
}

export const defaultPomodoroSettings: PomodoroSettings = {
  workDuration: 25,
  shortBreakDuration: 5,
  longBreakDuration: 15,
  autoStartBreaks: false,
  autoStartPomodoros: false,
  soundEnabled: true,
  notificationsEnabled: true,
};

const mirror = createMirror<PomodoroSession>("pomodoro");

const run = (command: string) => () => invoke<null>(`plugin:pomodoro|${command}`);

export const pomodoroOperations = {
  startWork: (taskId?: string) => invoke<null>("plugin:pomodoro|startWork", taskId ? { taskId } : {}),
  startBreak: (type: "short" | "long") => invoke<null>("plugin:pomodoro|startBreak", { type }),
  pause: run("pause"),
  resume: run("resume"),
  stop: run("stop"),
  skip: run("skip"),
  reset: run("reset"),
  updateSettings: (changes: Partial<PomodoroSettings>) => invoke<PomodoroSettings>("plugin:pomodoro|updateSettings", { changes }),
  setFocusMode: (enabled: boolean) => invoke<null>("plugin:pomodoro|setFocusMode", { enabled }),
};

function timerOf(s: StoreState<PomodoroSession>): PomodoroState {
  const status = typeof s.status === "string" ? (s.status as PomodoroStatus) : "idle";
  return {
    status,
    pausedPhase: typeof s.pausedPhase === "string" ? (s.pausedPhase as PomodoroPhase) : null,
    timeRemaining: typeof s.timeRemaining === "number" ? s.timeRemaining : 0,
    phaseLength: typeof s.phaseLength === "number" ? s.phaseLength : 0,
    progress: typeof s.progress === "number" ? s.progress : 0,
    currentTaskId: typeof s.currentTaskId === "string" ? s.currentTaskId : null,
    sessionsCompleted: typeof s.sessionsCompleted === "number" ? s.sessionsCompleted : 0,
    settings: typeof s.settings === "object" && s.settings !== null ? (s.settings as PomodoroSettings) : defaultPomodoroSettings,
    isFocusMode: s.isFocusMode === true,
  };
}

export function usePomodoroStore<S>(select: (state: PomodoroState & { sessions: PomodoroSession[] }) => S): S {
  return useMirror(mirror, (s) => select({ ...timerOf(s), sessions: s.list }));
}

/** Two-digit minutes, ":", two-digit seconds. */
export function formatTime(seconds: number): string {
  const m = Math.floor(seconds / 60);
  const s = seconds % 60;
  return `${String(m).padStart(2, "0")}:${String(s).padStart(2, "0")}`;
}
