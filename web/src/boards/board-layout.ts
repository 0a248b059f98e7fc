// What the board view draws from what is loaded: which tasks a board shows, the column each one
// sits in, their order, the board filters, and the texts of durations. Pure functions; the core
// applies the same placement rules to the metrics and the exports.
import type { Task, TaskPriority } from "@/planning/use-task-store";

import type { Board, BoardColumn } from "./use-board-store";

const has = (text: string, ...words: string[]) => words.some((w) => text.includes(w));

export function columnsInOrder(columns: BoardColumn[], boardId: string): BoardColumn[] {
  return columns.filter((c) => c.board_id === boardId && !c.deleted_at).sort((a, b) => a.position - b.position);
}

export function taskOnBoard(task: Task, board: Board): boolean {
  if (task.deleted_at) return false;
  const on = task.board_id as string | null | undefined;
  return on ? on === board.id : board.is_default;
}

export function columnOfTask(task: Task, columns: BoardColumn[]): string | null {
  const set = task.column_id as string | null | undefined;
  if (set) return columns.some((c) => c.id === set) ? set : null;
  const status = task.status ?? "todo";
  for (const c of columns) {
    const t = c.title.toLowerCase();
    if (status === "todo" && has(t, "to do", "backlog", "à faire")) return c.id;
    if (status === "in-progress" && has(t, "progress", "cours")) return c.id;
    if (status === "done" && (has(t, "done", "terminé") || c.is_done_column)) return c.id;
  }
  return null;
}

export const positionOf = (t: Task) => (typeof t.board_position === "number" ? t.board_position : 0);

/** Where a dragged card is shown while it is held over another column (kept in memory only). */
export interface HeldPlace {
  column: string;
  position: number;
}

/** Column id -> its tasks in order; `overrides` (task id -> place) are the moves of a drag in progress. */
export function cardsByColumn(board: Board, columns: BoardColumn[], tasks: Task[], overrides: Record<string, HeldPlace> = {}): Map<string, Task[]> {
  const out = new Map<string, Task[]>(columns.map((c) => [c.id, []]));
  for (const t of tasks) {
    if (!taskOnBoard(t, board)) continue;
    const col = overrides[t.id]?.column ?? columnOfTask(t, columns);
    if (col) out.get(col)?.push(t);
  }
  const at = (t: Task) => overrides[t.id]?.position ?? positionOf(t);
  for (const list of out.values()) list.sort((a, b) => at(a) - at(b));
  return out;
}

/** `held` without the cards the tasks now place where they are held (or that are gone); the same object when none. */
export function withoutSettled(held: Record<string, HeldPlace>, tasks: Task[], columns: BoardColumn[]): Record<string, HeldPlace> {
  const ids = Object.keys(held);
  if (ids.length === 0) return held;
  const out: Record<string, HeldPlace> = {};
  let settled = false;
  for (const id of ids) {
    const task = tasks.find((t) => t.id === id);
    if (!task || columnOfTask(task, columns) === held[id]!.column) settled = true;
    else out[id] = held[id]!;
  }
  return settled ? out : held;
}

/**
 * `next` with each column's list replaced by the one in `previous` when it holds the same records in
 * the same order, so a column (and its cards) whose content did not change is not drawn again.
 */
export function keepUnchangedColumns(previous: Map<string, Task[]>, next: Map<string, Task[]>): Map<string, Task[]> {
  const out = new Map<string, Task[]>();
  for (const [id, list] of next) {
    const old = previous.get(id);
    out.set(id, old && old.length === list.length && old.every((t, i) => t === list[i]) ? old : list);
  }
  return out;
}

export interface BoardFilters {
  search: string;
  priorities: TaskPriority[];
  aiOnly: boolean;
  overdue: boolean;
  tags: string[];
}
export const noFilters: BoardFilters = { search: "", priorities: [], aiOnly: false, overdue: false, tags: [] };

export const filterCount = (f: BoardFilters) =>
  (f.search ? 1 : 0) + f.priorities.length + (f.aiOnly ? 1 : 0) + (f.overdue ? 1 : 0) + f.tags.length;

export const tagsOf = (t: Task): string[] => (Array.isArray(t.tags) ? (t.tags as unknown[]).filter((x): x is string => typeof x === "string") : []);

export function isOverdue(t: Task, now: number): boolean {
  return !!t.due_date && Date.parse(t.due_date) < now && t.status !== "done";
}

export function passes(t: Task, f: BoardFilters, now: number): boolean {
  if (f.search) {
    const q = f.search.toLowerCase();
    if (!t.title.toLowerCase().includes(q) && !(t.description ?? "").toLowerCase().includes(q)) return false;
  }
  if (f.priorities.length > 0 && !(t.priority && f.priorities.includes(t.priority))) return false;
  if (f.aiOnly && t.ai_generated !== true) return false;
  if (f.overdue && !isOverdue(t, now)) return false;
  if (f.tags.length > 0 && !tagsOf(t).some((tag) => f.tags.includes(tag))) return false;
  return true;
}

/** "N/A", "30min", "5.5h" or "1.5j". */
export function formatDuration(hours: number | null): string {
  if (hours === null) return "N/A";
  if (hours < 1) return `${Math.round(hours * 60)}min`;
  if (hours < 24) return `${hours.toFixed(1)}h`;
  return `${(hours / 24).toFixed(1)}j`;
}

/** Where a card dropped on another card lands: the target column's ids in their new order. */
export function orderAfterDrop(columnIds: string[], dragged: string, target: string): string[] {
  const from = columnIds.indexOf(dragged);
  const to = columnIds.indexOf(target);
  const rest = columnIds.filter((id) => id !== dragged);
  if (to < 0) return [dragged, ...rest];
  if (from < 0) {
    rest.splice(to, 0, dragged);
    return rest;
  }
  const out = columnIds.slice();
  out.splice(from, 1);
  out.splice(to, 0, dragged);
  return out;
}
