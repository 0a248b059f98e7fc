// Typed calls of the "insight" group: the dashboard's and analytics page's figures, computed by
// the core from the signed-in user's local records, days counted in the user's own zone.
import { BridgeError, invoke } from "@/lib/bridge";
import { expectObject } from "@/lib/check";

export type DueDay = "today" | "tomorrow" | "past" | "later";

export interface DashboardFigures {
  activeTasks: { total: number; todo: number; inProgress: number };
  completed: { thisWeek: number; share: number; total: number };
  streak: { days: number; segments: number; more: number };
  priorities: { total: number; rows: { priority: "high" | "medium" | "low"; count: number; percent: number }[] };
  recentNotes: { id: string; title: string; preview: string }[];
  upcoming: { id: string; title: string; due_date: string; day: DueDay; overdue: boolean }[];
  reminders: { id: string; task_id: string; task_title: string; reminder_time: string }[];
  pomodoro: { sessions: number; minutes: number };
  notesCount: number;
}

export interface AiStats {
  tokensUsed: number;
  cacheHits: number;
  dailyUsed: number;
  dailyLimit: number;
  cost: number;
  share: number;
  level: "low" | "medium" | "high";
}

export interface ProductivityMetrics {
  totalTasks: number;
  completedTasks: number;
  inProgressTasks: number;
  completionRate: number;
  averageCompletionTime: number;
  tasksCreatedToday: number;
  tasksCompletedToday: number;
  currentStreak: number;
  longestStreak: number;
}

export interface AnalyticsFigures {
  metrics: ProductivityMetrics;
  daily: { date: string; label: string; created: number; completed: number }[];
  priorities: { priority: "low" | "medium" | "high"; count: number; completed: number; completionRate: number }[];
  aiUsage: {
    totalAITasks: number;
    aiTasksCompleted: number;
    manualTasks: number;
    manualTasksCompleted: number;
    aiCompletionRate: number;
    manualCompletionRate: number;
  };
  insights: string[];
}

export function userTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
}

function withFields<T>(value: unknown, fields: string[], what: string): T {
  const obj = expectObject(value, what);
  if (fields.some((f) => obj[f] === undefined)) throw new BridgeError(`Unexpected reply for ${what}`, "bad_reply");
  return obj as T;
}

export async function getDashboard(): Promise<DashboardFigures> {
  const reply = await invoke<unknown>("plugin:insight|getDashboard", { timeZone: userTimeZone() });
  return withFields<DashboardFigures>(
    reply,
    ["activeTasks", "completed", "streak", "priorities", "recentNotes", "upcoming", "reminders", "pomodoro"],
    "plugin:insight|getDashboard",
  );
}

export async function getAnalytics(): Promise<AnalyticsFigures> {
  const reply = await invoke<unknown>("plugin:insight|getAnalytics", { timeZone: userTimeZone() });
  return withFields<AnalyticsFigures>(reply, ["metrics", "daily", "priorities", "aiUsage", "insights"], "plugin:insight|getAnalytics");
}

export async function getAIStats(): Promise<AiStats> {
  const reply = await invoke<unknown>("plugin:insight|getAIStats");
  return withFields<AiStats>(reply, ["tokensUsed", "cacheHits", "dailyUsed", "dailyLimit", "cost", "share", "level"], "plugin:insight|getAIStats");
}
