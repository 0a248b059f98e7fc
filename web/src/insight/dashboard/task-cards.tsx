// The task cards of the dashboard: Active Tasks, Completed, Streak, Priorities, Upcoming.
import { CheckCircle2, Clock, Flame, ListTodo, PieChart } from "lucide-react";

import type { DashboardFigures, DueDay } from "../insight-bridge";
import { Bar, DashCard } from "./dash-card";
import { relativeTime } from "./relative-time";

export function ActiveTasksCard({ active }: { active: DashboardFigures["activeTasks"] }) {
  return (
    <DashCard title="Active Tasks" description="Tasks in progress" icon={<ListTodo className="h-5 w-5 text-muted-foreground" />}>
      <p className="text-3xl font-bold" data-testid="active-count">{active.total}</p>
      <p className="text-sm text-muted-foreground">
        {active.todo} todo · {active.inProgress} in progress
      </p>
      <a href="/tasks" className="text-sm font-medium underline-offset-4 hover:underline">View</a>
    </DashCard>
  );
}

export function CompletedCard({ completed }: { completed: DashboardFigures["completed"] }) {
  return (
    <DashCard title="Completed" description="This week" icon={<CheckCircle2 className="h-5 w-5 text-green-600" />}>
      <p className="text-3xl font-bold" data-testid="completed-week">{completed.thisWeek}</p>
      <p className="text-sm text-muted-foreground">{completed.share}% of all completed tasks</p>
      {completed.thisWeek > 0 ? <Bar percent={completed.share} className="bg-green-500" /> : null}
    </DashCard>
  );
}

const ENCOURAGEMENT: [number, string][] = [
  [30, "Unstoppable!"],
  [7, "On fire!"],
  [2, "Keep it up!"],
  [1, "Great start!"],
  [0, "Start your streak!"],
];

export function StreakCard({ streak }: { streak: DashboardFigures["streak"] }) {
  const line = ENCOURAGEMENT.find(([from]) => streak.days >= from)?.[1] ?? "Start your streak!";
  return (
    <DashCard
      title="Streak"
      description="Consecutive days"
      icon={<Flame className={`h-5 w-5 ${streak.days > 0 ? "text-orange-500" : "text-muted-foreground"}`} />}
    >
      <p className="text-3xl font-bold" data-testid="streak-days">{streak.days} days</p>
      <div className="flex items-center gap-1">
        {Array.from({ length: streak.segments }, (_, i) => (
          <span key={i} className="h-2 w-6 rounded-full bg-orange-500" data-testid="streak-segment" />
        ))}
        {streak.more > 0 ? <span className="text-xs text-muted-foreground">+{streak.more}</span> : null}
      </div>
      <p className="text-sm text-muted-foreground">{line}</p>
    </DashCard>
  );
}

const PRIORITY_LOOK = {
  high: { label: "High", bar: "bg-red-500" },
  medium: { label: "Medium", bar: "bg-yellow-500" },
  low: { label: "Low", bar: "bg-blue-500" },
} as const;

export function PrioritiesCard({ priorities }: { priorities: DashboardFigures["priorities"] }) {
  return (
    <DashCard title="Priorities" description="Task distribution" icon={<PieChart className="h-5 w-5 text-muted-foreground" />}>
      {priorities.total === 0 ? (
        <p className="text-sm text-muted-foreground">No active tasks</p>
      ) : (
        <ul className="space-y-2">
          {priorities.rows.map((row) => (
            <li key={row.priority} className="space-y-1">
              <div className="flex justify-between text-sm">
                <span>{PRIORITY_LOOK[row.priority].label}</span>
                <span>{row.count}</span>
              </div>
              <Bar percent={row.percent} className={PRIORITY_LOOK[row.priority].bar} />
            </li>
          ))}
        </ul>
      )}
    </DashCard>
  );
}

function dueLabel(day: DueDay, due: Date): string {
  if (day === "today") return "Today";
  if (day === "tomorrow") return "Tomorrow";
  if (day === "past") return `Overdue (${relativeTime(due)})`;
  return relativeTime(due);
}

function dueColour(day: DueDay, overdue: boolean): string {
  if (overdue) return "text-red-600";
  return day === "today" || day === "tomorrow" ? "text-orange-500" : "text-muted-foreground";
}

export function UpcomingCard({ upcoming }: { upcoming: DashboardFigures["upcoming"] }) {
  return (
    <DashCard title="Upcoming" description="Tasks with due dates" icon={<Clock className="h-5 w-5 text-muted-foreground" />}>
      {upcoming.length === 0 ? (
        <p className="text-sm text-muted-foreground">No upcoming deadlines</p>
      ) : (
        <ul className="space-y-2">
          {upcoming.map((task) => (
            <li key={task.id}>
              <a href={`/tasks?id=${encodeURIComponent(task.id)}`} className="flex items-center gap-2 text-sm hover:underline">
                <Clock className={`h-4 w-4 shrink-0 ${dueColour(task.day, task.overdue)}`} />
                <span className="min-w-0 flex-1 truncate">{task.title}</span>
                <span className={`shrink-0 text-xs ${dueColour(task.day, task.overdue)}`}>{dueLabel(task.day, new Date(task.due_date))}</span>
              </a>
            </li>
          ))}
        </ul>
      )}
    </DashCard>
  );
}
