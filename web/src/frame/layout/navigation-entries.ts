// The signed-in pages the header offers, in menu order, with their tour anchors.
import { BarChart3, Brain, Calendar, CheckSquare, FileText, LayoutDashboard, SquareKanban, Tag, Timer, type LucideIcon } from "lucide-react";

export interface NavigationEntry {
  label: string;
  href: string;
  tourId: string;
  icon: LucideIcon;
}

export const navigationEntries: NavigationEntry[] = [
  { label: "Dashboard", href: "/dashboard", tourId: "dashboard", icon: LayoutDashboard },
  { label: "Tasks", href: "/tasks", tourId: "tasks", icon: CheckSquare },
  { label: "Notes", href: "/notes", tourId: "notes", icon: FileText },
  { label: "Calendar", href: "/calendar", tourId: "calendar", icon: Calendar },
  { label: "Kanban", href: "/kanban", tourId: "kanban", icon: SquareKanban },
  { label: "Analytics", href: "/analytics", tourId: "analytics", icon: BarChart3 },
  { label: "Pomodoro", href: "/pomodoro", tourId: "pomodoro", icon: Timer },
  { label: "Tags", href: "/tags", tourId: "tags", icon: Tag },
  { label: "Embeddings", href: "/embeddings", tourId: "embeddings", icon: Brain },
];

/** The page address without a trailing slash ("/tasks/" is served for "/tasks"). */
export function currentPath(): string {
  const path = window.location.pathname.replace(/\/index\.html$/, "").replace(/\/+$/, "");
  return path === "" ? "/" : path;
}

export function isCurrent(entry: NavigationEntry, path: string): boolean {
  return path === entry.href || path.startsWith(entry.href + "/");
}

export function currentEntry(path: string): NavigationEntry | undefined {
  return navigationEntries.find((entry) => isCurrent(entry, path));
}

/**
 * Where "settings" leads: the application has no settings page of its own, and the preferences
 * live on the profile page.
 */
export const settingsPath = "/profile";
