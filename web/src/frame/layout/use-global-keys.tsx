// The layout's keyboard shortcuts, on one window listener:
//   Mod+K palette, Mod+Shift+? shortcuts help, Mod+/ semantic search, Mod+Shift+L light/dark,
//   Escape closes both, and "g" then a letter (within one second, never while typing in a field) to
//   move between pages.
// Mod is Command on a Mac and Control elsewhere. The listener runs in the capture phase, before the
// pages' own single-key shortcuts, which leave alone a key it has taken (the letter after "g").
import { useEffect, useRef, useState } from "react";

import { navigate } from "@/lib/navigation";

import { useTheme } from "../theme-provider";
import { isMac, type LayoutControls } from "./layout-context";
import { settingsPath } from "./navigation-entries";

const goKeys: Record<string, string> = {
  d: "/dashboard",
  t: "/tasks",
  n: "/notes",
  c: "/calendar",
  k: "/kanban",
  a: "/analytics",
  p: "/pomodoro",
  m: "/templates",
  s: settingsPath,
};

const prefixTimeoutMs = 1000;

function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

/** Returns whether the "g" prefix is pending (the page shows a hint meanwhile). */
export function useGlobalKeys(controls: LayoutControls): boolean {
  const { theme, setTheme } = useTheme();
  const [prefixPending, setPrefixPending] = useState(false);
  const prefixTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pending = useRef(false);
  const latest = useRef({ controls, theme, setTheme });
  latest.current = { controls, theme, setTheme };

  useEffect(() => {
    const mac = isMac();
    const clearPrefix = () => {
      clearTimeout(prefixTimer.current);
      pending.current = false;
      setPrefixPending(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const { controls, theme, setTheme } = latest.current;
      const mod = mac ? event.metaKey : event.ctrlKey;
      const key = event.key.toLowerCase();
      if (mod && !event.shiftKey && key === "k") {
        event.preventDefault();
        controls.setPaletteOpen((open) => !open);
        return;
      }
      if (mod && event.shiftKey && (event.key === "?" || event.code === "Slash")) {
        event.preventDefault();
        controls.setHelpOpen((open) => !open);
        return;
      }
      if (mod && !event.shiftKey && (event.key === "/" || event.code === "Slash")) {
        event.preventDefault();
        controls.openSemanticSearch();
        return;
      }
      if (mod && event.shiftKey && key === "l") {
        event.preventDefault();
        setTheme(theme === "dark" ? "light" : "dark");
        return;
      }
      if (event.key === "Escape") {
        controls.setPaletteOpen(false);
        controls.setHelpOpen(false);
      }
      if (isTextEntry(event.target)) return;
      if (pending.current) {
        event.preventDefault();
        clearPrefix();
        const target = goKeys[key];
        if (target) navigate(target);
        return;
      }
      if (key === "g" && !mod && !event.altKey) {
        event.preventDefault();
        pending.current = true;
        setPrefixPending(true);
        prefixTimer.current = setTimeout(clearPrefix, prefixTimeoutMs);
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      clearTimeout(prefixTimer.current);
    };
  }, []);

  return prefixPending;
}

export function PrefixHint() {
  return (
    <div role="status" className="fixed right-4 bottom-4 z-50 flex items-center gap-2 border bg-popover px-3 py-2 text-sm shadow-md">
      <span>Touche suivante :</span>
      <kbd className="border bg-muted px-1.5 font-mono text-xs">G</kbd>
      <span>+ [D/T/N/C/K/A/P/M/S]</span>
    </div>
  );
}
