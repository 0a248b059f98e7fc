// The keyboard shortcuts help: every shortcut of the application, grouped, as a reference.
// Only the layout's own keys are handled here; the rest belong to the pages that handle them.
import { Command, FileText, Keyboard, LayoutGrid, Navigation, Palette, PenLine, Timer, CalendarDays, CheckSquare, Zap, type LucideIcon } from "lucide-react";
import { Fragment } from "react";

import { Dialog, DialogContent } from "@/ui/dialog";

import { isMac, useLayoutControls } from "./layout-context";

type Row = [keys: string, description: string];

const groups: { title: string; icon: LucideIcon; rows: Row[] }[] = [
  {
    title: "Global",
    icon: Command,
    rows: [
      ["Mod+K", "Open command palette"],
      ["Mod+?", "Show keyboard shortcuts"],
      ["Mod+S", "Save current item"],
      ["Escape", "Close dialog or modal"],
      ["Mod+/", "Focus search"],
    ],
  },
  {
    title: "Navigation",
    icon: Navigation,
    rows: [
      ["G+D", "Go to Dashboard"],
      ["G+T", "Go to Tasks"],
      ["G+N", "Go to Notes"],
      ["G+C", "Go to Calendar"],
      ["G+K", "Go to Kanban"],
      ["G+A", "Go to Analytics"],
      ["G+P", "Go to Pomodoro"],
      ["G+M", "Go to Templates"],
      ["G+S", "Go to Settings"],
    ],
  },
  {
    title: "Actions",
    icon: Zap,
    rows: [
      ["Mod+N", "Create new item"],
      ["Mod+E", "Edit current item"],
      ["Mod+Delete", "Delete current item"],
      ["Mod+D", "Duplicate current item"],
      ["Mod+Enter", "Submit form or save"],
    ],
  },
  {
    title: "Tasks",
    icon: CheckSquare,
    rows: [
      ["Mod+Shift+T", "Create new task"],
      ["Space", "Toggle task completion"],
      ["P", "Set priority"],
      ["D", "Set due date"],
    ],
  },
  {
    title: "Notes",
    icon: FileText,
    rows: [
      ["Mod+Shift+N", "Create new note"],
      ["Mod+B", "Bold text"],
      ["Mod+I", "Italic text"],
      ["Mod+U", "Underline text"],
      ["Mod+K", "Insert link"],
    ],
  },
  {
    title: "Editor",
    icon: PenLine,
    rows: [
      ["Mod+Z", "Undo"],
      ["Mod+Shift+Z", "Redo"],
      ["Mod+C", "Copy"],
      ["Mod+X", "Cut"],
      ["Mod+V", "Paste"],
      ["Mod+A", "Select all"],
    ],
  },
  {
    title: "Calendar",
    icon: CalendarDays,
    rows: [
      ["T", "Go to today"],
      ["←", "Previous period"],
      ["→", "Next period"],
      ["M", "Month view"],
      ["W", "Week view"],
      ["Y", "Day view"],
    ],
  },
  {
    title: "Kanban",
    icon: LayoutGrid,
    rows: [
      ["N", "New card"],
      ["←+→", "Move card between columns"],
      ["↑+↓", "Move card up/down"],
    ],
  },
  {
    title: "Pomodoro",
    icon: Timer,
    rows: [
      ["Space", "Start/Pause timer"],
      ["R", "Reset timer"],
      ["S", "Skip to next session"],
    ],
  },
  { title: "Theme", icon: Palette, rows: [["Mod+Shift+L", "Toggle light/dark theme"]] },
];

function Keys({ keys, mod }: { keys: string; mod: string }) {
  const parts = keys.split("+").map((k) => (k === "Mod" ? mod : k));
  return (
    <span className="flex items-center gap-1">
      {parts.map((part, i) => (
        <Fragment key={i}>
          {i > 0 ? <span className="text-xs text-muted-foreground">+</span> : null}
          <kbd className="border bg-muted px-1.5 py-0.5 font-mono text-xs">{part}</kbd>
        </Fragment>
      ))}
    </span>
  );
}

export function ShortcutsHelp() {
  const { helpOpen, setHelpOpen } = useLayoutControls();
  const mod = isMac() ? "Cmd" : "Ctrl";
  return (
    <Dialog open={helpOpen} onOpenChange={setHelpOpen}>
      <DialogContent title="Keyboard Shortcuts" description="Master these shortcuts to boost your productivity" className="max-w-2xl">
        <div className="max-h-[60vh] space-y-5 overflow-y-auto pr-1">
          {groups.map((group) => (
            <section key={group.title} aria-label={group.title}>
              <h3 className="mb-2 flex items-center gap-2 text-sm font-semibold">
                <group.icon className="h-4 w-4" aria-hidden="true" />
                {group.title}
              </h3>
              <ul className="divide-y border">
                {group.rows.map(([keys, description]) => (
                  <li key={group.title + keys + description} className="flex items-center justify-between gap-4 px-3 py-2 text-sm">
                    <span>{description}</span>
                    <Keys keys={keys} mod={mod} />
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </div>
        <p className="flex items-center justify-center gap-1.5 border-t pt-3 text-xs text-muted-foreground">
          <Keyboard className="h-3.5 w-3.5" aria-hidden="true" />
          Press <kbd className="border bg-muted px-1.5 font-mono">Escape</kbd> to close this dialog
        </p>
      </DialogContent>
    </Dialog>
  );
}
