// The statistics page's view model, computed by the core (plugin:pomodoro|getStatistics) and
// checked here at the edge.
import { BridgeError, invoke } from "@/lib/bridge";
import { isObject } from "@/lib/check";

import type { PomodoroSession } from "../use-pomodoro-store";

export interface DailyFigures {
  date: string;
  label: string;
  sessions: number;
  minutes: number;
}

export interface PomodoroStatistics {
  today: { sessions: number; minutes: number };
  week: { sessions: number; minutes: number };
  total: { sessions: number; hours: number };
  completion: { rate: number; completed: number; total: number };
  daily: DailyFigures[];
  completionChart: { name: string; value: number; color: string }[];
  recent: PomodoroSession[];
}

const timeZone = Intl.DateTimeFormat().resolvedOptions().timeZone;

export async function getStatistics(): Promise<PomodoroStatistics> {
  const reply = await invoke<unknown>("plugin:pomodoro|getStatistics", { timeZone });
  if (!isObject(reply) || !Array.isArray(reply.daily) || !Array.isArray(reply.recent) || !Array.isArray(reply.completionChart)) {
    throw new BridgeError("Unexpected reply for getStatistics", "bad_reply");
  }
  return reply as unknown as PomodoroStatistics;
}
