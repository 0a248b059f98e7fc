// The tasks page's filters and sort, and the query they make: the core filters, orders and counts.
import type { TaskQuery } from "../use-task-store";

export type StatusTab = "not-done" | "all" | "todo" | "in-progress" | "done";
export type PriorityFilter = "all" | "low" | "medium" | "high";
export type SortKey = "date" | "priority" | "status";

export interface ListFilter {
  search: string;
  tab: StatusTab;
  priority: PriorityFilter;
  sort: SortKey;
  folderId: string | null;
  /** Local days (any moment in them); null when unset. */
  from: Date | null;
  to: Date | null;
}

export const defaultFilter: ListFilter = {
  search: "",
  tab: "not-done",
  priority: "all",
  sort: "date",
  folderId: null,
  from: null,
  to: null,
};

const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
const endOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999);

/** The query of a filter, without its window (offset, limit). The range covers whole local days. */
export function taskQuery(f: ListFilter): TaskQuery {
  const query: TaskQuery = { status: f.tab, priority: f.priority, sort: f.sort };
  const search = f.search.trim();
  if (search) query.search = search;
  if (f.folderId) query.folderId = f.folderId;
  if (f.from) query.dueFrom = startOfDay(f.from).toISOString();
  if (f.to) query.dueTo = endOfDay(f.to).toISOString();
  return query;
}

/** Monday to Sunday of the week holding `now`. */
export function thisWeek(now: Date): [Date, Date] {
  const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
  return [monday, new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 6)];
}

export function thisMonth(now: Date): [Date, Date] {
  return [new Date(now.getFullYear(), now.getMonth(), 1), new Date(now.getFullYear(), now.getMonth() + 1, 0)];
}
