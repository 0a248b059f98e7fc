// useReminderStore: the reminders store of the core, mirrored. Operations are plugin:reminders|* calls.
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

export type NotificationType = "browser" | "email" | "both";
export interface Reminder {
  id: string;
  user_id: string;
  task_id: string;
  reminder_time: string;
  notification_type: NotificationType;
  is_sent: boolean;
  is_dismissed: boolean;
  synced: boolean;
  created_at: string;
  updated_at: string;
  [field: string]: unknown;
}

export interface NewReminder {
  task_id: string;
  reminder_time: string;
  notification_type: NotificationType;
  is_sent?: boolean;
  is_dismissed?: boolean;
}

const mirror = createMirror<Reminder>("reminders");

export const reminderOperations = {
  fetchReminders: () => invoke<null>("plugin:reminders|fetchReminders"),
  addReminder: (reminder: NewReminder) => invoke<string>("plugin:reminders|addReminder", { reminder: { ...reminder } }),
  updateReminder: (id: string, changes: Partial<Reminder>) => invoke<null>("plugin:reminders|updateReminder", { id, changes }),
  deleteReminder: (id: string) => invoke<null>("plugin:reminders|deleteReminder", { id }),
  dismissReminder: (id: string) => invoke<null>("plugin:reminders|dismissReminder", { id }),
  getUpcomingReminders: (hours = 24) => invoke<Reminder[]>("plugin:reminders|getUpcomingReminders", { hours }),
  syncReminders: () => invoke<null>("plugin:reminders|syncReminders"),
};

export function useReminderStore<S>(select: (state: StoreState<Reminder> & { reminders: Reminder[] }) => S): S {
  return useMirror(mirror, (s) => select({ ...s, reminders: s.list }));
}
