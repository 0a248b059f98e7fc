// useTimeBlockStore: the time-block store of the core, mirrored. Operations are plugin:timeblocks|* calls.
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

export interface TimeBlock {
  id: string;
  user_id: string;
  title: string;
  description?: string;
  start_time: string;
  end_time: string;
  color: string;
  task_id?: string;
  is_locked: boolean;
  is_recurring: boolean;
  recurrence_rule?: string;
  recurrence_end_date?: string;
  recurrence_exceptions?: string[];
  version: number;
  synced: boolean;
  created_at: string;
  updated_at: string;
  deleted_at?: string;
}

export interface TimeBlockFields {
  title: string;
  description?: string | null;
  start_time: string;
  end_time: string;
  color?: string;
  task_id?: string | null;
  is_locked?: boolean;
  is_recurring?: boolean;
  recurrence_rule?: string | null;
  recurrence_end_date?: string | null;
}

const mirror = createMirror<TimeBlock>("timeblocks");

export const timeBlockOperations = {
  fetchTimeBlocks: () => invoke<null>("plugin:timeblocks|fetchTimeBlocks"),
  addTimeBlock: (block: TimeBlockFields) => invoke<TimeBlock>("plugin:timeblocks|addTimeBlock", { block: { ...block } }),
  updateTimeBlock: (id: string, changes: Partial<TimeBlockFields>) => invoke<TimeBlock>("plugin:timeblocks|updateTimeBlock", { id, changes }),
  deleteTimeBlock: (id: string) => invoke<null>("plugin:timeblocks|deleteTimeBlock", { id }),
  syncTimeBlocks: () => invoke<null>("plugin:timeblocks|syncTimeBlocks"),
  detectConflicts: (start: string, end: string, excludeId?: string) =>
    invoke<TimeBlock[]>("plugin:timeblocks|detectConflicts", { start, end, excludeId }),
};

export function useTimeBlockStore<S>(select: (state: StoreState<TimeBlock> & { timeblocks: TimeBlock[] }) => S): S {
  return useMirror(mirror, (s) => select({ ...s, timeblocks: s.list }));
}
