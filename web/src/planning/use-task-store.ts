// useTaskStore: the tasks store of the core, mirrored. Operations are plugin:tasks|* calls.
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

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

const mirror = createMirror<Task>("tasks");

export const taskOperations = {
  fetchTasks: () => invoke<null>("plugin:tasks|fetchTasks"),
  addTask: (task: Partial<Task>, folderId?: string) => invoke<string>("plugin:tasks|addTask", { task, folderId }),
  updateTask: (id: string, changes: Partial<Task>) => invoke<null>("plugin:tasks|updateTask", { id, changes }),
  deleteTask: (id: string) => invoke<null>("plugin:tasks|deleteTask", { id }),
  moveTaskOptimistic: (id: string, changes: Partial<Task>) => invoke<null>("plugin:tasks|moveTaskOptimistic", { id, changes }),
  checkAndCompleteParentTask: (parentId: string) => invoke<null>("plugin:tasks|checkAndCompleteParentTask", { parentId }),
  syncTasks: () => invoke<null>("plugin:tasks|syncTasks"),
};

export function useTaskStore<S>(select: (state: StoreState<Task> & { tasks: Task[] }) => S): S {
  return useMirror(mirror, (s) => select({ ...s, tasks: s.list }));
}
