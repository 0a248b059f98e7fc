// A grid of cards over a long list of which only a window is loaded: rows near the viewport are
// drawn (cards sized to their content), the rest is kept as space. The list's owner loads the
// items the grid asks for (onRange) and hands back what it has (offset + rows); items of a drawn
// row that are not loaded yet show as placeholders.
import { useEffect, useLayoutEffect, type ReactNode } from "react";

import { useRowWindow } from "@/lib/use-row-window";

export interface WindowedGridProps<T> extends Omit<React.HTMLAttributes<HTMLDivElement>, "children"> {
  /** How many items the list holds in all. */
  total: number;
  /** The loaded items: rows[i] is item offset + i. */
  offset: number;
  rows: T[];
  columns: number;
  /** Names what is listed (filters, order, columns): row measurements are kept while it stays. */
  listKey: string;
  /** A first guess at a row's height, spacing included. */
  estimate: number;
  itemKey: (item: T) => string;
  renderItem: (item: T) => ReactNode;
  /** The items [first, last) the drawn rows hold, whenever they change. */
  onRange: (first: number, last: number) => void;
}

export function WindowedGrid<T>({ total, offset, rows, columns, listKey, estimate, itemKey, renderItem, onRange, ...rest }: WindowedGridProps<T>) {
  const rowCount = Math.ceil(total / columns);
  const { ref, first, last, before, after, measure } = useRowWindow(rowCount, estimate, `${listKey}|${columns}`);
  useEffect(() => onRange(first * columns, Math.min(total, last * columns)), [first, last, columns, total, onRange]);
  useLayoutEffect(measure);

  const drawn: ReactNode[] = [];
  for (let r = first; r < last; r += 1) {
    const cells: ReactNode[] = [];
    let complete = true;
    for (let i = r * columns; i < Math.min(total, (r + 1) * columns); i += 1) {
      const item = i >= offset && i < offset + rows.length ? rows[i - offset] : undefined;
      if (item === undefined) {
        complete = false;
        cells.push(<div key={`wait-${i}`} data-card-placeholder className="h-40 animate-pulse bg-muted" aria-hidden="true" />);
      } else {
        cells.push(<div key={itemKey(item)} className="min-w-0">{renderItem(item)}</div>);
      }
    }
    drawn.push(
      <div key={r} data-row={r} data-measure={complete ? "true" : "false"} className="grid gap-4 pb-4"
        style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {cells}
      </div>,
    );
  }
  return (
    <div ref={ref} {...rest} style={{ ...rest.style, overflowAnchor: "none" }}>
      <div style={{ height: before }} aria-hidden="true" />
      {drawn}
      <div style={{ height: after }} aria-hidden="true" />
    </div>
  );
}
