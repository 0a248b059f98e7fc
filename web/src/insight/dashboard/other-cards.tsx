// The dashboard's cards beyond tasks: Recent Notes, AI Usage, and what exists of reminders and
// Pomodoro sessions.
import { AlertTriangle, BellRing, FileText, Timer, TrendingUp, Zap } from "lucide-react";

import type { AiStats, DashboardFigures } from "../insight-bridge";
import { Bar, DashCard } from "./dash-card";

export function RecentNotesCard({ notes }: { notes: DashboardFigures["recentNotes"] }) {
  return (
    <DashCard title="Recent Notes" description="Last modified" icon={<FileText className="h-5 w-5 text-muted-foreground" />}>
      {notes.length === 0 ? (
        <p className="text-sm text-muted-foreground">No notes yet</p>
      ) : (
        <ul className="space-y-2">
          {notes.map((note) => (
            <li key={note.id}>
              <a href={`/notes?id=${encodeURIComponent(note.id)}`} className="block hover:underline">
                <p className="truncate text-sm font-medium">{note.title || "Untitled"}</p>
                <p className="truncate text-xs text-muted-foreground">{note.preview}</p>
              </a>
            </li>
          ))}
        </ul>
      )}
      <a href="/notes" className="text-sm font-medium underline-offset-4 hover:underline">View all notes</a>
    </DashCard>
  );
}

const LEVEL_LOOK = {
  low: { bar: "bg-green-500", icon: <Zap className="h-5 w-5 text-green-600" /> },
  medium: { bar: "bg-yellow-500", icon: <TrendingUp className="h-5 w-5 text-yellow-600" /> },
  high: { bar: "bg-red-500", icon: <AlertTriangle className="h-5 w-5 text-red-600" /> },
} as const;

export function AiUsageCard({ stats }: { stats: AiStats }) {
  const look = LEVEL_LOOK[stats.level];
  return (
    <DashCard title="AI Usage" description="Last 30 days" icon={look.icon} className="md:col-span-2 lg:col-span-1">
      <p>
        <span className="text-3xl font-bold">{stats.tokensUsed.toLocaleString()}</span>{" "}
        <span className="text-sm text-muted-foreground">tokens used</span>
      </p>
      <div className="flex justify-between text-sm">
        <span data-testid="ai-cost">~€{stats.cost.toFixed(2)}</span>
        <span className="text-muted-foreground">of €100</span>
      </div>
      <Bar percent={stats.share} className={look.bar} />
      <div className="grid grid-cols-2 gap-2 text-sm">
        <div>
          <p className="text-muted-foreground">Cache hits</p>
          <p className="font-medium">{stats.cacheHits}</p>
        </div>
        <div>
          <p className="text-muted-foreground">Requests today</p>
          <p className="font-medium">
            {stats.dailyUsed}/{stats.dailyLimit}
          </p>
        </div>
      </div>
    </DashCard>
  );
}

const timeOfDay = new Intl.DateTimeFormat("en", { hour: "2-digit", minute: "2-digit" });

export function RemindersCard({ reminders }: { reminders: DashboardFigures["reminders"] }) {
  return (
    <DashCard title="Reminders" description="Next 24 hours" icon={<BellRing className="h-5 w-5 text-muted-foreground" />}>
      {reminders.length === 0 ? (
        <p className="text-sm text-muted-foreground">No reminders coming up</p>
      ) : (
        <ul className="space-y-2">
          {reminders.slice(0, 3).map((r) => (
            <li key={r.id}>
              <a href={`/tasks?id=${encodeURIComponent(r.task_id)}`} className="flex justify-between gap-2 text-sm hover:underline">
                <span className="truncate">{r.task_title}</span>
                <span className="shrink-0 text-muted-foreground">{timeOfDay.format(new Date(r.reminder_time))}</span>
              </a>
            </li>
          ))}
        </ul>
      )}
    </DashCard>
  );
}

export function FocusCard({ pomodoro }: { pomodoro: DashboardFigures["pomodoro"] }) {
  return (
    <DashCard title="Focus" description="Pomodoro today" icon={<Timer className="h-5 w-5 text-muted-foreground" />}>
      <p className="text-3xl font-bold">{pomodoro.sessions}</p>
      <p className="text-sm text-muted-foreground">sessions · {pomodoro.minutes} min</p>
      <a href="/pomodoro" className="text-sm font-medium underline-offset-4 hover:underline">Open timer</a>
    </DashCard>
  );
}
