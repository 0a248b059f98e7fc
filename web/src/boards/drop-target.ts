// Which droppable a dragged card is over. The target is the one whose corners lie closest to the
// dragged card's corners, but only among the column under the pointer (the column itself and its
// cards): columns are as tall as the longest one, so an empty column's corners are far from a card
// held near its top, and corners alone would drop the card into the full column beside it.
import { closestCorners, type CollisionDetection } from "@dnd-kit/core";

export const columnDroppableId = (columnId: string) => `column:${columnId}`;
/** The column id of a column droppable's id; null for a card's. */
export const columnOfDroppable = (id: string | number | undefined) =>
  typeof id === "string" && id.startsWith("column:") ? id.slice("column:".length) : null;

export const closestCornersInPointedColumn: CollisionDetection = (args) => {
  const { pointerCoordinates: p, droppableContainers, droppableRects } = args;
  if (p) {
    const column = droppableContainers.find((c) => {
      if (c.data.current?.type !== "column") return false;
      const r = droppableRects.get(c.id);
      return !!r && p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
    });
    if (column) {
      const columnId = column.data.current?.columnId as string;
      const candidates = droppableContainers.filter((c) => c.id === column.id || c.data.current?.columnId === columnId);
      return closestCorners({ ...args, droppableContainers: candidates });
    }
  }
  return closestCorners(args);
};
