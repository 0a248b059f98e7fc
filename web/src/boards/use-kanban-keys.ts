// The board's keys: N adds a card to the column of the focused card (the first column otherwise);
// on a focused card, ← and → move it to the previous or next column at the same height, ↑ and ↓
// move it up or down its column. The card keeps the focus where it lands.
import type { Task } from "@/planning/use-task-store";
import { toast } from "@/ui/toaster";
import { useShortcuts } from "@/ui/use-shortcut";

import { boardOperations, type BoardColumn } from "./use-board-store";

const cardSelector = "[data-card-id]";

/** Focuses the card once it is drawn in its new place (the move reaches the page as a store change). */
function focusWhenDrawn(taskId: string, columnId: string): void {
  let tries = 0;
  const attempt = () => {
    const card = document.querySelector<HTMLElement>(`[data-column-id="${columnId}"] [data-card-id="${taskId}"]`);
    if (card) card.focus();
    else if ((tries += 1) < 40) setTimeout(attempt, 50);
  };
  attempt();
}

export function useKanbanKeys(columns: BoardColumn[], byColumn: Map<string, Task[]>, onAdd: (column: BoardColumn, shown: number) => void): void {
  const place = (event: KeyboardEvent) => {
    const card = event.target instanceof HTMLElement ? event.target.closest<HTMLElement>(cardSelector) : null;
    const taskId = card?.dataset.cardId;
    const columnIndex = columns.findIndex((c) => c.id === card?.closest<HTMLElement>("[data-column-id]")?.dataset.columnId);
    if (!taskId || columnIndex < 0) return null;
    const ids = (byColumn.get(columns[columnIndex]!.id) ?? []).map((t) => t.id);
    return { taskId, columnIndex, ids, index: ids.indexOf(taskId) };
  };
  const move = (taskId: string, column: BoardColumn, order: string[], across: boolean) => {
    boardOperations.moveTask(taskId, column.id, order).then(
      () => {
        if (across) toast.success("Tâche déplacée", { description: `Déplacée vers "${column.title}"` });
        focusWhenDrawn(taskId, column.id);
      },
      () => toast.error("Erreur lors du déplacement"),
    );
  };
  const across = (by: 1 | -1) => (event: KeyboardEvent) => {
    const at = place(event);
    const target = at ? columns[at.columnIndex + by] : undefined;
    if (!at) return false;
    if (!target) return undefined;
    const order = (byColumn.get(target.id) ?? []).map((t) => t.id).filter((id) => id !== at.taskId);
    order.splice(Math.min(Math.max(at.index, 0), order.length), 0, at.taskId);
    move(at.taskId, target, order, true);
    return undefined;
  };
  const along = (by: 1 | -1) => (event: KeyboardEvent) => {
    const at = place(event);
    if (!at) return false;
    const to = at.index + by;
    if (at.index < 0 || to < 0 || to >= at.ids.length) return undefined;
    const order = at.ids.slice();
    order.splice(at.index, 1);
    order.splice(to, 0, at.taskId);
    move(at.taskId, columns[at.columnIndex]!, order, false);
    return undefined;
  };
  useShortcuts(
    {
      n: (event) => {
        const at = place(event);
        const column = at ? columns[at.columnIndex] : columns[0];
        if (!column) return false;
        onAdd(column, (byColumn.get(column.id) ?? []).length);
        return undefined;
      },
      ArrowLeft: across(-1),
      ArrowRight: across(1),
      ArrowUp: along(-1),
      ArrowDown: along(1),
    },
    cardSelector,
  );
}
