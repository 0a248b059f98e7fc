// Asks the web view to fetch likely next pages ahead of time: the related pages two seconds after
// a page is shown, and any same-origin link the pointer enters. Each address is hinted once.
import { useEffect } from "react";

import { currentPath } from "./navigation-entries";

const relatedPages: Record<string, string[]> = {
  "/dashboard": ["/tasks", "/notes", "/calendar", "/analytics"],
  "/tasks": ["/dashboard", "/calendar", "/kanban", "/notes"],
  "/notes": ["/dashboard", "/tasks", "/templates"],
  "/calendar": ["/tasks", "/dashboard", "/pomodoro"],
  "/kanban": ["/tasks", "/dashboard"],
  "/analytics": ["/dashboard", "/tasks", "/notes"],
  "/pomodoro": ["/dashboard", "/tasks", "/calendar"],
  "/templates": ["/notes", "/dashboard", "/tasks"],
};

const hinted = new Set<string>();

function hint(path: string): void {
  if (hinted.has(path)) return;
  hinted.add(path);
  const link = document.createElement("link");
  link.rel = "prefetch";
  link.as = "document";
  link.href = path;
  document.head.appendChild(link);
}

export function usePrefetcher(): void {
  useEffect(() => {
    const timer = setTimeout(() => (relatedPages[currentPath()] ?? []).forEach(hint), 2000);
    const onPointerOver = (event: PointerEvent) => {
      const anchor = (event.target as Element | null)?.closest?.("a[href]");
      if (!(anchor instanceof HTMLAnchorElement)) return;
      const url = new URL(anchor.href, window.location.href);
      if (url.origin === window.location.origin) hint(url.pathname);
    };
    document.addEventListener("pointerover", onPointerOver);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("pointerover", onPointerOver);
    };
  }, []);
}
