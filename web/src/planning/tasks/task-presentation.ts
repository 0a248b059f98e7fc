// How statuses and priorities look on every task screen (the core orders them).
import type { TaskPriority, TaskStatus } from "../use-task-store";

export const statusLabels: Record<TaskStatus, string> = { todo: "À faire", "in-progress": "En cours", done: "Terminé" };
export const priorityLabels: Record<TaskPriority, string> = { low: "Basse", medium: "Moyenne", high: "Haute" };

export const statusColors: Record<TaskStatus, string> = {
  todo: "bg-gray-100 text-gray-800 dark:bg-gray-800 dark:text-gray-200",
  "in-progress": "bg-blue-100 text-blue-800 dark:bg-blue-900 dark:text-blue-200",
  done: "bg-green-100 text-green-800 dark:bg-green-900 dark:text-green-200",
};
export const priorityColors: Record<TaskPriority, string> = {
  low: "bg-gray-100 text-gray-800 dark:bg-gray-800 dark:text-gray-200",
  medium: "bg-yellow-100 text-yellow-800 dark:bg-yellow-900 dark:text-yellow-200",
  high: "bg-red-100 text-red-800 dark:bg-red-900 dark:text-red-200",
};

export const statuses: TaskStatus[] = ["todo", "in-progress", "done"];
export const priorities: TaskPriority[] = ["low", "medium", "high"];

const shortDate = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric" });
const longDate = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" });
const hoursMinutes = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit" });

export const formatShortDate = (iso: string) => shortDate.format(new Date(iso));
export const formatLongDate = (iso: string) => longDate.format(new Date(iso));
export const formatLongDateTime = (iso: string) => `${longDate.format(new Date(iso))} à ${hoursMinutes.format(new Date(iso))}`;

export const localTimeZone = () => Intl.DateTimeFormat().resolvedOptions().timeZone;
