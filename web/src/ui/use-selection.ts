// A set of chosen rows for review lists: every row starts chosen, and a new list (another `source`)
// starts chosen again. The choice is kept with the list it was made on, so a new list never shows
// the old choice, not even for one frame.
import { useState } from "react";

export interface Selection<K> {
  selected: Set<K>;
  toggle: (key: K) => void;
  /** Chooses exactly `keys` (all rows, or none). */
  choose: (keys: K[]) => void;
}

export function useSelection<K>(source: unknown, allKeys: () => K[]): Selection<K> {
  const [state, setState] = useState(() => ({ source, selected: new Set(allKeys()) }));
  const selected = state.source === source ? state.selected : new Set(allKeys());
  return {
    selected,
    toggle: (key) => {
      const next = new Set(selected);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      setState({ source, selected: next });
    },
    choose: (keys) => setState({ source, selected: new Set(keys) }),
  };
}
