// Renders only the rows of a long list that are near the viewport: the page scrolls as a whole,
// so the window follows the document's scroll position and the list's offset in it.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

export function useWindow(rowCount: number, rowHeight: number, overscan = 4) {
  const ref = useRef<HTMLDivElement>(null);
  const [range, setRange] = useState<[number, number]>([0, Math.min(rowCount, 12)]);

  useLayoutEffect(() => {
    const update = () => {
      const el = ref.current;
      if (!el) return;
      const top = el.getBoundingClientRect().top;
      const first = Math.max(0, Math.floor(-top / rowHeight) - overscan);
      const last = Math.min(rowCount, Math.ceil((window.innerHeight - top) / rowHeight) + overscan);
      setRange((old) => (old[0] === first && old[1] === last ? old : [first, Math.max(first, last)]));
    };
    update();
    window.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    return () => {
      window.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
    };
  }, [rowCount, rowHeight, overscan]);

  return { ref, first: range[0], last: range[1], totalHeight: rowCount * rowHeight };
}

/** Cards per row: one, two or three by window width (the grid's breakpoints). */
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
