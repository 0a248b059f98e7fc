// Typed wrappers of the core's calendar commands: the events of a visible period and the export.
import { invoke } from "@/lib/bridge";

import { localTimeZone } from "../planning/tasks/task-presentation";

export type CalendarView = "month" | "week" | "day" | "agenda" | "timeline";
export type GridView = Exclude<CalendarView, "timeline">;

export interface CalendarFilters {
  showTasks: boolean;
  showTimeBlocks: boolean;
  showHighPriority: boolean;
  showMediumPriority: boolean;
  showLowPriority: boolean;
}

export const allFilters: CalendarFilters = {
  showTasks: true,
  showTimeBlocks: true,
  showHighPriority: true,
  showMediumPriority: true,
  showLowPriority: true,
};

export interface EventResource {
  type: "task" | "time-block";
  taskId?: string | null;
  timeBlockId?: string;
  priority?: string | null;
  status?: string | null;
  color: string;
  recurrenceRule?: string | null;
  isRecurringInstance?: boolean;
  instanceDate?: string;
}

export interface CalendarEvent {
  id: string;
  title: string;
  start: string;
  end: string;
  allDay: boolean;
  resource: EventResource;
}

export const calendar = {
  events: (view: GridView, date: string, filters: CalendarFilters) =>
    invoke<{ start: string; end: string; events: CalendarEvent[] }>("plugin:calendar|events", {
      view,
      date,
      filters: { ...filters },
      timeZone: localTimeZone(),
    }),
  exportICalendar: () => invoke<{ fileName: string; content: string }>("plugin:calendar|exportICalendar", { timeZone: localTimeZone() }),
};
