// The dashboard's figures, asked of the core when the page opens, again after every change of the
// stores they come from, and every minute (the coming reminders move with the clock; the core
// itself delivers due reminders whatever page is open).
import { useEffect, useState } from "react";

import { listen, messageOf } from "@/lib/bridge";

import { getDashboard, type DashboardFigures } from "../insight-bridge";

const SOURCES = ["store:tasks", "store:notes", "store:reminders", "store:pomodoro"];
const REFRESH_MS = 60_000;

export function useDashboardFigures(): { figures: DashboardFigures | null; error: string | null } {
  const [figures, setFigures] = useState<DashboardFigures | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let left = false;
    let running = false;
    let again = false;
    // One request at a time; changes that arrive meanwhile are folded into one more.
    const refresh = async () => {
      if (running) {
        again = true;
        return;
      }
      running = true;
      do {
        again = false;
        try {
          const next = await getDashboard();
          if (!left) {
            setFigures(next);
            setError(null);
          }
        } catch (e) {
          if (!left) setError(messageOf(e));
        }
      } while (again && !left);
      running = false;
    };
    void refresh();
    const stops: (() => void)[] = [];
    for (const event of SOURCES)
      void listen(event, () => void refresh()).then((stop) => (left ? stop() : stops.push(stop)));
    const timer = setInterval(() => void refresh(), REFRESH_MS);
    return () => {
      left = true;
      clearInterval(timer);
      stops.forEach((stop) => stop());
    };
  }, []);

  return { figures, error };
}
