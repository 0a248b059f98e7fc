// useTaskStore: the tasks store of the core: its loading and error flags mirrored, its records
// asked for by window (queryTasks) or by id (getTasks). Operations are plugin:tasks|* calls.
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";
import type { WindowAnswer } from "@/store/window-query";

export type TaskStatus = "todo" | "in-progress" | "done";
export type TaskPriority = "low" | "medium" | "high";
export interface Task {
  id: string;
  user_id: string;
  title: string;
  description?: string;
  status?: TaskStatus;
  priority?: TaskPriority;
  parent_task_id?: string;
  due_date?: string;
  start_time?: string;
  end_time?: string;
  completed_at?: string;
  version: number;
  synced: boolean;
  created_at: string;
  updated_at: string;
  deleted_at?: string;
  [field: string]: unknown;
}

/** A window of the signed-in user's live tasks (plugin:tasks|queryTasks); unset fields do not filter. */
export interface TaskQuery {
  /** Each word is a word prefix of the title or the description, accents and case ignored. */
  search?: string;
  status?: "all" | "not-done" | TaskStatus;
  priority?: "all" | TaskPriority;
  folderId?: string;
  /** Inclusive bounds of the due date (ISO instants); either one keeps only tasks with a due date. */
  dueFrom?: string;
  dueTo?: string;
  /** True: tasks with a due date; false: tasks without one. */
  scheduled?: boolean;
  boardId?: string;
  /** date: last edited first (the default). */
  sort?: "date" | "priority" | "status" | "due";
  offset?: number;
  /** At most 2000; 100 when unset. */
  limit?: number;
}

const mirror = createMirror<Task>("tasks", { list: false });

export const taskOperations = {
  fetchTasks: () => invoke<null>("plugin:tasks|fetchTasks"),
  queryTasks: (query: TaskQuery) => invoke<WindowAnswer<Task>>("plugin:tasks|queryTasks", { query: { ...query } }),
  /** The live tasks among `ids` (unknown and deleted ones left out). */
  getTasks: (ids: string[]) => invoke<Task[]>("plugin:tasks|getTasks", { ids }),
  addTask: (task: Partial<Task>, folderId?: string) => invoke<string>("plugin:tasks|addTask", { task, folderId }),
  updateTask: (id: string, changes: Partial<Task>) => invoke<null>("plugin:tasks|updateTask", { id, changes }),
  deleteTask: (id: string) => invoke<null>("plugin:tasks|deleteTask", { id }),
  moveTaskOptimistic: (id: string, changes: Partial<Task>) => invoke<null>("plugin:tasks|moveTaskOptimistic", { id, changes }),
  checkAndCompleteParentTask: (parentId: string) => invoke<null>("plugin:tasks|checkAndCompleteParentTask", { parentId }),
  syncTasks: () => invoke<null>("plugin:tasks|syncTasks"),
};

/** The store's flags (loading, error); records come through useStoreWindow and useStoreRecords. */
export function useTaskStore<S>(select: (state: Omit<StoreState<Task>, "list">) => S): S {
  return useMirror(mirror, (s) => select(s));
}
