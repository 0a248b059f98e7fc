// The page /calendar: header (period, views, tools), side column (month picker and unscheduled
// tasks), and the grid or the folder timeline. Each interaction writes one record through its store.
import { ChevronLeft, ChevronRight, Download, Filter, ListTodo, PanelLeft, Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { messageOf } from "@/lib/bridge";
import { taskOperations, type Task } from "@/planning/use-task-store";
import { useStoreRecords, useStoreRevision } from "@/store/window-query";
import { Button } from "@/ui/button";
import { MonthCalendar, dateOfDay } from "@/ui/month-calendar";
import { Sheet, SheetContent } from "@/ui/sheet";
import { toast } from "@/ui/toaster";

import { TaskDetailDialog } from "../planning/tasks/task-detail-dialog";
import { saveTextFile } from "@/lib/save-file";

import { allFilters, calendar, type CalendarEvent, type CalendarFilters, type CalendarView, type EventResource } from "./calendar-bridge";
import { addHours, localDay, movePeriod, periodTitle } from "./calendar-dates";
import { CalendarGrid } from "./calendar-grid";
import { TimeBlockForm } from "./time-block-form";
import { TimelineView } from "./timeline-view";
import { UnscheduledPanel } from "./unscheduled-panel";
import { useCalendarKeys } from "./use-calendar-keys";
import { timeBlockOperations, useTimeBlockStore, type TimeBlock } from "./use-time-block-store";

const views: [CalendarView, string][] = [
  ["day", "Day"],
  ["week", "Week"],
  ["month", "Month"],
  ["agenda", "Agenda"],
  ["timeline", "Timeline"],
];

function useWide(): boolean {
  const query = "(min-width: 1024px)";
  const [wide, setWide] = useState(() => window.matchMedia(query).matches);
  useEffect(() => {
    const m = window.matchMedia(query);
    const change = () => setWide(m.matches);
    m.addEventListener("change", change);
    return () => m.removeEventListener("change", change);
  }, []);
  return wide;
}

interface BlockFormState {
  block: TimeBlock | null;
  start: Date | null;
  end: Date | null;
}

function FiltersSheet({ filters, onChange }: { filters: CalendarFilters; onChange: (f: CalendarFilters) => void }) {
  const box = (key: keyof CalendarFilters, label: string) => (
    <label className="flex items-center gap-2 text-sm">
      <input type="checkbox" checked={filters[key]} onChange={(e) => onChange({ ...filters, [key]: e.target.checked })} />
      {label}
    </label>
  );
  return (
    <SheetContent title="Calendar Filters">
      <div className="space-y-2">
        <h3 className="text-sm font-semibold">Types d'événements</h3>
        {box("showTasks", "Tâches")}
        {box("showTimeBlocks", "Blocs de temps")}
      </div>
      <div className="space-y-2">
        <h3 className="text-sm font-semibold">Priorités</h3>
        {box("showHighPriority", "Haute")}
        {box("showMediumPriority", "Moyenne")}
        {box("showLowPriority", "Basse")}
      </div>
    </SheetContent>
  );
}

export function CalendarPage() {
  const wide = useWide();
  const [view, setView] = useState<CalendarView>("month");
  const [date, setDate] = useState(() => new Date());
  const [filters, setFilters] = useState<CalendarFilters>(allFilters);
  const [sideShown, setSideShown] = useState(true);
  const [tasksSheet, setTasksSheet] = useState(false);
  const [filtersSheet, setFiltersSheet] = useState(false);
  const [events, setEvents] = useState<CalendarEvent[]>([]);
  const [blockForm, setBlockForm] = useState<BlockFormState | null>(null);
  const [detailTask, setDetailTask] = useState<Task | null>(null);
  const tasksRevision = useStoreRevision("tasks");
  // The open task as the store has it now (an edit made in its dialog, or elsewhere, shows).
  const detailIds = useMemo(() => (detailTask ? [detailTask.id] : []), [detailTask]);
  const { records: detailRecords } = useStoreRecords("tasks", taskOperations.getTasks, detailIds);
  const blocks = useTimeBlockStore((s) => s.timeblocks);
  const touch = useRef<{ x: number; y: number; t: number } | null>(null);

  useEffect(() => {
    taskOperations.fetchTasks().catch(() => undefined);
    timeBlockOperations.fetchTimeBlocks().catch(() => undefined);
  }, []);

  // The events are the core's, rebuilt whenever what they come from changes. The grid only gets a
  // new list when the events differ: the stores publish the same records several times while the
  // page opens, and each new list makes the grid lay out every event again.
  const shownEvents = useRef("");
  useEffect(() => {
    if (view === "timeline") return;
    let current = true;
    calendar.events(view, localDay(date), filters).then(
      (r) => {
        const key = JSON.stringify(r.events);
        if (!current || key === shownEvents.current) return;
        shownEvents.current = key;
        setEvents(r.events);
      },
      (e: unknown) => console.error("[Calendar] Error building events:", e),
    );
    return () => {
      current = false;
    };
  }, [view, date, filters, tasksRevision, blocks]);

  const step = useCallback((by: 1 | -1) => view !== "timeline" && setDate((d) => movePeriod(d, view, by)), [view]);
  useCalendarKeys(() => setDate(new Date()), step, setView);

  const chooseEvent = (r: EventResource) => {
    if (r.type === "task") {
      if (!r.taskId) return;
      taskOperations.getTasks([r.taskId]).then(
        ([task]) => task && setDetailTask(task),
        (e: unknown) => console.error("[Calendar] Error reading the task:", messageOf(e)),
      );
    } else {
      const block = blocks.find((b) => b.id === r.timeBlockId);
      if (block) setBlockForm({ block, start: null, end: null });
    }
  };

  const move = async (r: EventResource, start: Date, end: Date) => {
    if (r.isRecurringInstance) {
      toast.warning("Recurring event drag-drop not supported");
      return false;
    }
    try {
      if (r.type === "task" && r.taskId) {
        await taskOperations.updateTask(r.taskId, { due_date: start.toISOString(), start_time: start.toISOString(), end_time: end.toISOString() });
        toast.success("Task rescheduled");
      } else if (r.timeBlockId) {
        await timeBlockOperations.updateTimeBlock(r.timeBlockId, { start_time: start.toISOString(), end_time: end.toISOString() });
        toast.success("Time block moved");
      }
      return true;
    } catch (e) {
      console.error("[Calendar] Error moving event:", messageOf(e));
      toast.error("Failed to move event");
      return false;
    }
  };

  const resize = async (r: EventResource, start: Date, end: Date) => {
    if (r.isRecurringInstance || r.recurrenceRule) {
      toast.warning("Recurring event resize not supported");
      return false;
    }
    try {
      if (r.type === "task" && r.taskId) {
        await taskOperations.updateTask(r.taskId, { start_time: start.toISOString(), end_time: end.toISOString() });
        toast.success("Task duration updated");
      } else if (r.timeBlockId) {
        await timeBlockOperations.updateTimeBlock(r.timeBlockId, { start_time: start.toISOString(), end_time: end.toISOString() });
        toast.success("Time block resized");
      }
      return true;
    } catch (e) {
      console.error("[Calendar] Error resizing event:", messageOf(e));
      toast.error("Failed to resize event");
      return false;
    }
  };

  const dropTask = async (taskId: string, at: Date, allDay: boolean) => {
    const [task] = await taskOperations.getTasks([taskId]).catch(() => []);
    const hours = typeof task?.estimated_hours === "number" && task.estimated_hours > 0 ? task.estimated_hours : 1;
    const changes = allDay
      ? { due_date: at.toISOString(), start_time: null, end_time: null, all_day: true }
      : { due_date: at.toISOString(), start_time: at.toISOString(), end_time: addHours(at, hours).toISOString(), all_day: false };
    taskOperations.updateTask(taskId, changes as unknown as Partial<Task>).then(
      () => toast.success("Task scheduled"),
      () => toast.error("Failed to schedule task"),
    );
  };

  const exportCalendar = async () => {
    try {
      const file = await calendar.exportICalendar();
      if (await saveTextFile(file.fileName, "text/calendar;charset=utf-8", file.content)) toast.success("Calendar exported");
    } catch (e) {
      console.error("[Calendar] Export failed:", messageOf(e));
      toast.error("Export failed");
    }
  };

  const onTouchEnd = (e: React.TouchEvent) => {
    const start = touch.current;
    touch.current = null;
    const t = e.changedTouches[0];
    if (!start || !t) return;
    const dx = t.clientX - start.x;
    const dy = t.clientY - start.y;
    if (Math.abs(dx) >= 60 && Math.abs(dx) > Math.abs(dy) && Date.now() - start.t <= 400) step(dx < 0 ? 1 : -1);
  };

  return (
    <div className="flex h-[calc(100vh-8rem)] min-h-[32rem] flex-col gap-3" data-calendar-page>
      <div className="flex flex-wrap items-center gap-2">
        {wide ? (
          <Button variant="ghost" fit aria-label="Toggle side column" onClick={() => setSideShown((s) => !s)}>
            <PanelLeft className="h-4 w-4" />
          </Button>
        ) : null}
        <Button variant="outline" fit onClick={() => setDate(new Date())}>Today</Button>
        <Button variant="ghost" fit onClick={() => step(-1)}>
          <ChevronLeft className="h-4 w-4" />
          <span className="sr-only">Previous</span>
        </Button>
        <Button variant="ghost" fit onClick={() => step(1)}>
          <ChevronRight className="h-4 w-4" />
          <span className="sr-only">Next</span>
        </Button>
        <h1 className="text-lg font-semibold" data-period-title>{periodTitle(date, view === "day")}</h1>
        <div className="ml-auto flex flex-wrap items-center gap-2">
          {wide ? (
            <div role="group" aria-label="View" className="flex border">
              {views.map(([v, label]) => (
                <button key={v} type="button" aria-pressed={view === v} className={`px-3 py-1 text-sm ${view === v ? "bg-foreground text-background" : ""}`} onClick={() => setView(v)}>{label}</button>
              ))}
            </div>
          ) : (
            <select aria-label="View" value={view} onChange={(e) => setView(e.target.value as CalendarView)} className="h-9 border bg-background px-2 text-sm">
              {views.map(([v, label]) => <option key={v} value={v}>{label}</option>)}
            </select>
          )}
          {!wide ? (
            <Button variant="outline" fit onClick={() => setTasksSheet(true)}>
              <ListTodo className="h-4 w-4" />
              Tasks
            </Button>
          ) : null}
          <Button variant="outline" fit onClick={() => setBlockForm({ block: null, start: null, end: null })}>
            <Plus className="h-4 w-4" />
            Time Block
          </Button>
          <Button variant="outline" fit onClick={() => setFiltersSheet(true)}>
            <Filter className="h-4 w-4" />
            Filters
          </Button>
          <Button variant="outline" fit onClick={() => void exportCalendar()}>
            <Download className="h-4 w-4" />
            Export
          </Button>
        </div>
      </div>
      <div className="flex min-h-0 flex-1 gap-4">
        {wide && sideShown ? (
          <aside className="w-[248px] shrink-0 space-y-4 overflow-y-auto">
            <MonthCalendar selected={localDay(date)} onSelect={(day) => setDate(dateOfDay(day))} />
            <UnscheduledPanel />
          </aside>
        ) : null}
        <main
          className="min-h-0 min-w-0 flex-1"
          onTouchStart={(e) => {
            const t = e.touches[0];
            touch.current = t ? { x: t.clientX, y: t.clientY, t: Date.now() } : null;
          }}
          onTouchEnd={onTouchEnd}
        >
          {view === "timeline" ? (
            <TimelineView date={date} onToday={() => setDate(new Date())} onSelectTask={setDetailTask} />
          ) : (
            <CalendarGrid
              view={view}
              date={date}
              events={events}
              onSelectRange={(start, end) => setBlockForm({ block: null, start, end })}
              onChooseEvent={chooseEvent}
              onMove={move}
              onResize={resize}
              onDropTask={dropTask}
            />
          )}
        </main>
      </div>
      <Sheet open={tasksSheet} onOpenChange={setTasksSheet}>
        <SheetContent title="Unscheduled Tasks">
          <UnscheduledPanel onDragStart={() => setTasksSheet(false)} />
        </SheetContent>
      </Sheet>
      <Sheet open={filtersSheet} onOpenChange={setFiltersSheet}>
        <FiltersSheet filters={filters} onChange={setFilters} />
      </Sheet>
      <TimeBlockForm
        open={blockForm !== null}
        onClose={() => setBlockForm(null)}
        block={blockForm?.block ?? null}
        defaultStart={blockForm?.start ?? null}
        defaultEnd={blockForm?.end ?? null}
        onSuccess={() => void timeBlockOperations.fetchTimeBlocks()}
      />
      {detailTask ? (
        <TaskDetailDialog
          task={detailRecords.find((t) => t.id === detailTask.id) ?? detailTask}
          open
          onOpenChange={(o) => !o && setDetailTask(null)}
          onTaskUpdated={() => void taskOperations.fetchTasks()}
        />
      ) : null}
    </div>
  );
}
