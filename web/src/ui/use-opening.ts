// Starting a dialog afresh each time it opens (or its subject changes while open). The start runs
// while that render happens, not in an effect after it, so the previous opening's state never
// shows, not even for one frame.
import { useState } from "react";

export function useOpening(open: boolean, subject: unknown, start: () => void): void {
  const [seen, setSeen] = useState<{ open: boolean; subject: unknown }>({ open: false, subject: undefined });
  if (seen.open !== open || (open && seen.subject !== subject)) {
    setSeen({ open, subject });
    if (open) start();
  }
}
