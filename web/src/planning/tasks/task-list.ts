// The list filters and sorts of the tasks page: they only reorder and hide what the store holds.
import type { Task } from "../use-task-store";
import { priorityWeights, statusWeights } from "./task-presentation";

export type StatusTab = "not-done" | "all" | "todo" | "in-progress" | "done";
export type PriorityFilter = "all" | "low" | "medium" | "high";
export type SortKey = "date" | "priority" | "status";

export interface ListFilter {
  search: string;
  tab: StatusTab;
  priority: PriorityFilter;
  sort: SortKey;
  folderTaskIds: Set<string> | null;
  /** Local day bounds as Dates (from: start of day, to: start of day); null when unset. */
  from: Date | null;
  to: Date | null;
}

export const defaultFilter: ListFilter = {
  search: "",
  tab: "not-done",
  priority: "all",
  sort: "date",
  folderTaskIds: null,
  from: null,
  to: null,
};

export function isFiltered(f: ListFilter): boolean {
  return f.search.trim() !== "" || f.tab !== "all" || f.priority !== "all" || f.from !== null || f.to !== null;
}

const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
const endOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999).getTime();

export function visibleTasks(tasks: Task[], f: ListFilter): Task[] {
  const needle = f.search.trim().toLowerCase();
  const low = f.from ? startOfDay(f.from) : -Infinity;
  const high = f.to ? endOfDay(f.to) : Infinity;
  const ranged = f.from !== null || f.to !== null;
  const kept = tasks.filter((t) => {
    if (t.deleted_at) return false;
    if (f.folderTaskIds && !f.folderTaskIds.has(t.id)) return false;
    const status = t.status ?? "todo";
    if (f.tab === "not-done" ? status === "done" : f.tab !== "all" && status !== f.tab) return false;
    if (f.priority !== "all" && t.priority !== f.priority) return false;
    if (ranged) {
      if (!t.due_date) return false;
      const due = Date.parse(t.due_date);
      if (due < low || due > high) return false;
    }
    if (needle && !t.title.toLowerCase().includes(needle) && !(t.description ?? "").toLowerCase().includes(needle)) return false;
    return true;
  });
  // Array.prototype.sort is stable, so equal keys keep their order.
  if (f.sort === "date") kept.sort((a, b) => Date.parse(b.updated_at) - Date.parse(a.updated_at));
  else if (f.sort === "priority") kept.sort((a, b) => priorityWeights[b.priority ?? "medium"] - priorityWeights[a.priority ?? "medium"]);
  else kept.sort((a, b) => statusWeights[a.status ?? "todo"] - statusWeights[b.status ?? "todo"]);
  return kept;
}

/** Monday to Sunday of the week holding `now`. */
export function thisWeek(now: Date): [Date, Date] {
  const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
  return [monday, new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 6)];
}

export function thisMonth(now: Date): [Date, Date] {
  return [new Date(now.getFullYear(), now.getMonth(), 1), new Date(now.getFullYear(), now.getMonth() + 1, 0)];
}
