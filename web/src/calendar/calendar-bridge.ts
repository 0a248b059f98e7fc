// Typed wrappers of the core's calendar commands: the events of a visible period and the export.
import { invoke, isDesktop } from "@/lib/bridge";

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

/** Saves a text file: a save dialog of the desktop window, a download in a browser. False when the user cancelled. */
export async function saveTextFile(fileName: string, content: string, mimeType: string): Promise<boolean> {
  if (isDesktop()) {
    const path = await invoke<string | null>("plugin:dialog|saveFile", { defaultName: fileName, contents: content });
    return path !== null;
  }
  const url = URL.createObjectURL(new Blob([content], { type: `${mimeType};charset=utf-8` }));
  try {
    const a = document.createElement("a");
    a.href = url;
    a.download = fileName;
    document.body.appendChild(a);
    a.click();
    a.remove();
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return true;
}
