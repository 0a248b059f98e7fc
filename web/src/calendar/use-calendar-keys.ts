// The calendar's keys: T today, ← and → the previous and next period, M month, W week, Y day.
import { useShortcuts } from "@/ui/use-shortcut";

import type { CalendarView } from "./calendar-bridge";

export function useCalendarKeys(today: () => void, step: (by: 1 | -1) => unknown, setView: (view: CalendarView) => void): void {
  useShortcuts({
    t: () => void today(),
    ArrowLeft: () => void step(-1),
    ArrowRight: () => void step(1),
    m: () => void setView("month"),
    w: () => void setView("week"),
    y: () => void setView("day"),
  });
}
