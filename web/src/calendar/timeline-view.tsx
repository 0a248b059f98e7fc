// The folder timeline: the tasks not done that fall due in the range of days it shows (asked of
// the core), grouped by their first folder, as bars over those days. Layout only: the groups and
// bars are arithmetic over that answer.
import { Folder as FolderIcon } from "lucide-react";
import { useMemo, useState } from "react";

import { useFolderStore } from "@/notes/use-folder-store";
import { taskOperations, type Task, type TaskQuery } from "@/planning/use-task-store";
import { useStoreWindow } from "@/store/window-query";
import { Button } from "@/ui/button";

type Scale = "day" | "week" | "month";
const scales: [Scale, string, number][] = [
  ["day", "Jour", 120],
  ["week", "Semaine", 80],
  ["month", "Mois", 50],
];
const DAY = 86_400_000;
const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
const nextDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1);
const frMonth = new Intl.DateTimeFormat("fr-FR", { month: "long", year: "numeric" });
const frWeekday = new Intl.DateTimeFormat("fr-FR", { weekday: "short" });

function rangeOf(scale: Scale, date: Date): Date[] {
  const first = scale === "month" ? new Date(date.getFullYear(), date.getMonth(), 1) : startOfDay(date);
  const count = scale === "day" ? 7 : scale === "week" ? 14 : new Date(date.getFullYear(), date.getMonth() + 1, 0).getDate();
  return Array.from({ length: count }, (_, i) => new Date(first.getFullYear(), first.getMonth(), first.getDate() + i));
}

function bar(task: Task, days: Date[], width: number) {
  const rangeStart = days[0]!.getTime();
  const rangeEnd = days[days.length - 1]!.getTime() + DAY;
  const start = new Date(task.start_time ?? task.created_at).getTime();
  const endText = task.end_time ?? task.due_date;
  const end = endText ? new Date(endText).getTime() : start + DAY;
  if (end < rangeStart || start >= rangeEnd) return null;
  const from = Math.max(start, rangeStart);
  const to = Math.min(end, rangeEnd - 1);
  const left = Math.floor((startOfDay(new Date(from)).getTime() - rangeStart) / DAY) * width;
  const span = Math.max(1, Math.round((startOfDay(new Date(to)).getTime() - startOfDay(new Date(from)).getTime()) / DAY) + 1);
  return { left, width: span * width };
}

export function TimelineView({ date, onToday, onSelectTask }: { date: Date; onToday: () => void; onSelectTask: (t: Task) => void }) {
  const [scale, setScale] = useState<Scale>("month");
  const folders = useFolderStore((s) => s.folders);
  const taskFolders = useFolderStore((s) => s.taskFolders);
  const [closed, setClosed] = useState<Record<string, boolean>>({ none: true });
  const width = scales.find(([s]) => s === scale)![2];
  const days = useMemo(() => rangeOf(scale, date), [scale, date]);
  const request = useMemo<TaskQuery>(() => ({
    status: "not-done",
    dueFrom: days[0]!.toISOString(),
    dueTo: new Date(nextDay(days[days.length - 1]!).getTime() - 1).toISOString(),
    sort: "due",
    limit: 2000,
  }), [days]);
  const { rows: tasks } = useStoreWindow<Task, TaskQuery>("tasks", taskOperations.queryTasks, request);
  const today = startOfDay(new Date()).getTime();

  const groups = useMemo(() => {
    const known = new Set(folders.map((f) => f.id));
    const by: Record<string, Task[]> = { none: [] };
    for (const f of folders) by[f.id] = [];
    for (const t of tasks) {
      const first = (taskFolders[t.id] ?? []).find((id) => known.has(id));
      by[first ?? "none"]?.push(t);
    }
    return [{ id: "none", name: "Sans projet", color: "var(--primary, #3b82f6)", tasks: by.none ?? [] }, ...folders.map((f) => ({ id: f.id, name: f.name, color: f.color ?? "#3b82f6", tasks: by[f.id] ?? [] }))];
  }, [tasks, folders, taskFolders]);

  const toggle = (id: string) => setClosed((c) => ({ ...c, [id]: !c[id] }));
  return (
    <div className="flex h-full flex-col gap-2" data-timeline>
      <div className="flex items-center gap-2">
        {scales.map(([s, label]) => (
          <Button key={s} fit variant={s === scale ? "default" : "outline"} onClick={() => setScale(s)}>{label}</Button>
        ))}
        <Button fit variant="outline" onClick={onToday}>Aujourd'hui</Button>
        <span className="ml-2 font-semibold capitalize">{frMonth.format(days[0]!)}</span>
      </div>
      <div className="flex min-h-0 flex-1 overflow-auto border">
        <div className="w-56 shrink-0 border-r">
          <div className="h-10 border-b px-2 py-2 text-sm font-semibold">Projets</div>
          {groups.map((g) => (
            <div key={g.id}>
              <div role="button" tabIndex={0} className="flex h-11 cursor-pointer items-center gap-2 px-2 text-sm" onClick={() => toggle(g.id)} onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), toggle(g.id))}>
                <FolderIcon className="h-4 w-4" style={{ color: g.color, fill: g.color }} />
                <span className="flex-1 truncate">{g.name}</span>
                <span className="text-xs text-muted-foreground">{g.tasks.length}</span>
              </div>
              {!closed[g.id] ? (g.tasks.length === 0 ? <p className="h-11 px-6 text-xs text-muted-foreground">Aucune tâche</p> : g.tasks.map((t) => (
                <button key={t.id} type="button" className="block h-11 w-full truncate px-6 text-left text-xs" onClick={() => onSelectTask(t)}>{t.title}</button>
              ))) : null}
            </div>
          ))}
        </div>
        <div className="relative">
          <div className="flex h-10 border-b">
            {days.map((d) => (
              <div key={d.getTime()} style={{ width }} className={`shrink-0 border-r text-center text-xs ${d.getTime() === today ? "bg-blue-100 font-semibold dark:bg-blue-950" : ""}`}>
                <div>{frWeekday.format(d)}</div>
                <div>{d.getDate()}</div>
              </div>
            ))}
          </div>
          {groups.map((g) => (
            <div key={g.id}>
              <div className="h-11" />
              {!closed[g.id] ? (g.tasks.length === 0 ? <div className="h-11" /> : g.tasks.map((t) => {
                const b = bar(t, days, width);
                return (
                  <div key={t.id} className="relative h-11" style={{ width: days.length * width }}>
                    {b ? (
                      <div role="button" tabIndex={0} className="absolute top-2 h-7 truncate rounded px-2 text-xs leading-7 text-white" style={{ left: b.left, width: b.width, background: g.color }} onClick={() => onSelectTask(t)} onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && onSelectTask(t)}>
                        {t.title}
                      </div>
                    ) : null}
                  </div>
                );
              })) : null}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
