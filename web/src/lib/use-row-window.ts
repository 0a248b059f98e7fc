// Renders only the rows of a long list that are near the viewport. The page scrolls as a whole, so
// the window follows the document's scroll position and the list's offset in it. Rows size to
// their content: each drawn row is measured; rows never drawn count as the mean height of the first
// rows measured (or `estimate` before any), a figure then kept, so that it never moves what is on
// screen. The space of the rows not drawn is kept by a spacer above and one below. When a row above
// the viewport turns out taller or shorter than counted (drawn for the first time while scrolling
// up, or grown), the page scrolls by the difference, so what is on screen stays still; the
// browser's own scroll anchoring is off for the list, which would otherwise do it a second time.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

export interface RowWindow {
  /** The list's element: the spacers and drawn rows go inside it. */
  ref: React.RefObject<HTMLDivElement>;
  /** The drawn rows: [first, last). */
  first: number;
  last: number;
  /** Heights of the spacers before and after the drawn rows. */
  before: number;
  after: number;
  /** Measures the drawn rows again; call after each draw (done by WindowedGrid). */
  measure: () => void;
}

/** Index of the first row whose bottom lies below `y`, by bisection over the row tops. */
function rowAt(tops: Float64Array, count: number, y: number): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (tops[mid + 1]! > y) high = mid;
    else low = mid + 1;
  }
  return low;
}

/**
 * The window over `rowCount` rows. Rows are elements with `data-row="<index>"` directly in `ref`;
 * only those marked `data-measure="true"` (fully drawn, no placeholders) are measured, including
 * their spacing. `listKey` names what is listed: when it changes the measurements are forgotten.
 */
export function useRowWindow(rowCount: number, estimate: number, listKey: string, overscanPx = 800): RowWindow {
  const ref = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<number, number>());
  // The height counted for rows not measured yet: `estimate` until the first rows are measured.
  const guess = useRef<number | null>(null);
  const measuredKey = useRef(listKey);
  if (measuredKey.current !== listKey) {
    measuredKey.current = listKey;
    heights.current = new Map();
    guess.current = null;
  }
  const [version, setVersion] = useState(0);
  const [range, setRange] = useState<[number, number]>([0, Math.min(rowCount, 6)]);

  const tops = useMemo(() => {
    const known = heights.current;
    const mean = guess.current ?? estimate;
    const t = new Float64Array(rowCount + 1);
    for (let i = 0; i < rowCount; i += 1) t[i + 1] = t[i]! + (known.get(i) ?? mean);
    return t;
    // `version` counts the measurements, which live in a ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rowCount, estimate, listKey, version]);

  useLayoutEffect(() => {
    const update = () => {
      const el = ref.current;
      if (!el) return;
      const top = -el.getBoundingClientRect().top;
      const first = Math.min(rowCount, rowAt(tops, rowCount, top - overscanPx));
      const last = Math.max(first, Math.min(rowCount, rowAt(tops, rowCount, top + window.innerHeight + overscanPx) + 1));
      setRange((old) => (old[0] === first && old[1] === last ? old : [first, last]));
    };
    update();
    window.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    return () => {
      window.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
    };
  }, [tops, rowCount, overscanPx]);

  // One observer for the drawn rows; a card that grows (an opened panel, a preview that loads)
  // changes its row's height and the spacers follow.
  const observer = useRef<ResizeObserver | null>(null);
  const estimateRef = useRef(estimate);
  estimateRef.current = estimate;
  const record = useCallback((el: Element) => {
    if (!(el instanceof HTMLElement) || el.dataset.measure !== "true") return false;
    const index = Number(el.dataset.row);
    const box = el.getBoundingClientRect();
    if (!Number.isInteger(index) || box.height <= 0) return false;
    const counted = heights.current.get(index) ?? guess.current ?? estimateRef.current;
    const old = heights.current.get(index);
    if (old !== undefined && Math.abs(old - box.height) < 0.5) return false;
    heights.current.set(index, box.height);
    if (box.bottom <= 0 && Math.abs(box.height - counted) >= 0.5) window.scrollBy(0, box.height - counted);
    return true;
  }, []);
  // The first rows measured set the guess for the others; rows above the drawn ones that were
  // counted at `estimate` change with it, and the page scrolls by as much.
  const firstDrawn = useRef(0);
  const settleGuess = () => {
    if (guess.current !== null || heights.current.size === 0) return;
    let sum = 0;
    for (const h of heights.current.values()) sum += h;
    guess.current = sum / heights.current.size;
    let above = 0;
    for (let i = 0; i < firstDrawn.current; i += 1) if (!heights.current.has(i)) above += 1;
    if (above > 0) window.scrollBy(0, (guess.current - estimateRef.current) * above);
  };
  useEffect(() => {
    observer.current = new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) changed = record(entry.target) || changed;
      if (changed) {
        settleGuess();
        setVersion((v) => v + 1);
      }
    });
    return () => observer.current?.disconnect();
  }, [record]);
  const measure = useCallback(() => {
    const el = ref.current;
    const watcher = observer.current;
    if (!el || !watcher) return;
    watcher.disconnect();
    let changed = false;
    for (const row of el.querySelectorAll(":scope > [data-row]")) {
      changed = record(row) || changed;
      watcher.observe(row);
    }
    if (changed) {
      settleGuess();
      setVersion((v) => v + 1);
    }
    // settleGuess only touches refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [record]);

  const first = Math.min(range[0], rowCount);
  const last = Math.min(Math.max(range[1], first), rowCount);
  firstDrawn.current = first;
  return { ref, first, last, before: tops[first]!, after: tops[rowCount]! - tops[last]!, measure };
}

/** Cards per row: one, two or three by window width (the grids' breakpoints). */
export function useColumns(): number {
  const pick = () => (window.innerWidth >= 1024 ? 3 : window.innerWidth >= 768 ? 2 : 1);
  const [columns, setColumns] = useState(pick);
  useEffect(() => {
    const onResize = () => setColumns(pick());
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return columns;
}

/**
 * The offset and limit to ask the core for so that the items [first, last) are covered: rounded
 * out to whole blocks of `block`, so that scrolling a little asks nothing new.
 */
export function blockRequest(first: number, last: number, block: number, most = 2000): { offset: number; limit: number } {
  const offset = Math.floor(Math.max(0, first) / block) * block;
  const end = Math.ceil(Math.max(last, first + 1) / block) * block;
  return { offset, limit: Math.min(most, Math.max(block, end - offset)) };
}
