// KanbanBoard: the board view of one board: the filter bar, then the columns side by side with
// drag and drop of cards between and within columns. While a card is dragged its new column is kept
// here (page-side, in memory); the drop writes through the core, which sets column, status and
// order through the tasks store.
import {
  DndContext, DragOverlay, MouseSensor, TouchSensor, useSensor, useSensors,
  type DragEndEvent, type DragOverEvent, type DragStartEvent,
} from "@dnd-kit/core";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { taskOperations, type Task, type TaskQuery } from "@/planning/use-task-store";
import { useStoreWindow } from "@/store/window-query";
import { Dialog, DialogContent } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { TaskForm } from "../planning/tasks/task-form";
import { BoardFilterBar } from "./board-filter-bar";
import { cardsByColumn, keepUnchangedColumns, noFilters, positionOf, type HeldPlace, orderAfterDrop, passes, tagsOf, withoutSettled, type BoardFilters } from "./board-layout";
import { ColumnDialog } from "./column-dialog";
import { closestCornersInPointedColumn, columnOfDroppable } from "./drop-target";
import { CardBody } from "./kanban-card";
import { KanbanColumn } from "./kanban-column";
import { boardOperations, type Board, type BoardColumn } from "./use-board-store";
import { useKanbanKeys } from "./use-kanban-keys";

// The most tasks the core answers at once; a board holding more shows the first ones and says so.
const boardLimit = 2000;

export function KanbanBoard({ board, columns }: { board: Board; columns: BoardColumn[] }) {
  // The board's tasks (the default board's include those placed on no board), kept current by the
  // store's events (a drop's optimistic move included).
  const request = useMemo<TaskQuery>(() => ({ boardId: board.id, limit: boardLimit }), [board.id]);
  const { rows: tasks, total } = useStoreWindow<Task, TaskQuery>("tasks", taskOperations.queryTasks, request);
  const [filters, setFilters] = useState<BoardFilters>(noFilters);
  const [overrides, setOverrides] = useState<Record<string, HeldPlace>>({});
  const [activeId, setActiveId] = useState<string | null>(null);
  const [editing, setEditing] = useState<Task | null>(null);
  const [adding, setAdding] = useState<{ column: BoardColumn; shown: number } | null>(null);
  const [editColumn, setEditColumn] = useState<BoardColumn | null>(null);
  // The moment "overdue" is judged against: taken again when the tasks change, not on every draw,
  // so the memoised columns and cards are not all drawn again at each step of a drag.
  const now = useMemo(() => Date.now(), [tasks]);

  const sensors = useSensors(
    useSensor(MouseSensor, { activationConstraint: { distance: 8 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 250, tolerance: 5 } }),
  );

  const onBoard = useMemo(() => tasks.filter((t) => passes(t, filters, now)), [tasks, filters, now]);
  const drawn = useRef(new Map<string, Task[]>());
  const byColumn = useMemo(() => {
    drawn.current = keepUnchangedColumns(drawn.current, cardsByColumn(board, columns, onBoard, overrides));
    return drawn.current;
  }, [board, columns, onBoard, overrides]);
  const allTags = useMemo(() => {
    const set = new Set<string>();
    for (const list of cardsByColumn(board, columns, tasks).values()) for (const t of list) tagsOf(t).forEach((g) => set.add(g));
    return [...set].sort();
  }, [board, columns, tasks]);
  const columnOf = useCallback((taskId: string) => {
    for (const [col, list] of byColumn) if (list.some((t) => t.id === taskId)) return col;
    return null;
  }, [byColumn]);
  const active = activeId ? tasks.find((t) => t.id === activeId) ?? null : null;

  const [origin, setOrigin] = useState<string | null>(null);
  const onDragStart = (e: DragStartEvent) => {
    setActiveId(String(e.active.id));
    setOrigin(columnOf(String(e.active.id)));
  };
  const onDragOver = (e: DragOverEvent) => {
    const dragged = String(e.active.id);
    const overId = e.over?.id;
    if (overId === undefined) return;
    const onColumn = columnOfDroppable(overId);
    const target = onColumn ?? columnOf(String(overId));
    if (!target || target === columnOf(dragged)) return;
    // Over a column's empty area the card shows first; over a card, at that card's place.
    const under = onColumn ? null : tasks.find((t) => t.id === String(overId));
    setOverrides((o) => ({ ...o, [dragged]: { column: target, position: under ? positionOf(under) : 0 } }));
  };
  const moved = (columnId: string) =>
    toast.success("Tâche déplacée", { description: `Déplacée vers "${columns.find((c) => c.id === columnId)?.title ?? ""}"` });
  const onDragEnd = async (e: DragEndEvent) => {
    const dragged = String(e.active.id);
    const overId = e.over?.id;
    const from = origin;
    setActiveId(null);
    setOrigin(null);
    // Once a move is sent, the card stays where it was dropped: until the tasks store shows it there
    // (so it never flashes back to its old column), or, when the move fails, until the view is
    // built again and the tasks are loaded anew.
    let sent = false;
    try {
      if (overId === undefined) return;
      const onColumn = columnOfDroppable(overId);
      if (onColumn) {
        sent = true;
        await boardOperations.moveTask(dragged, onColumn);
        moved(onColumn);
        return;
      }
      // On a card (the dragged one itself once the drag has carried it into another column).
      const target = columnOf(String(overId));
      if (!target) return;
      const ids = (byColumn.get(target) ?? []).map((t) => t.id);
      sent = true;
      await boardOperations.moveTask(dragged, target, orderAfterDrop(ids, dragged, String(overId)));
      if (target !== from) moved(target);
    } catch {
      toast.error("Erreur lors du déplacement");
    } finally {
      if (!sent) setOverrides({});
    }
  };
  useEffect(() => setOverrides((held) => withoutSettled(held, tasks, columns)), [tasks, columns]);

  const openTask = useCallback((t: Task) => setEditing(t), []);
  const addTo = useCallback((column: BoardColumn, shown: number) => setAdding({ column, shown }), []);
  useKanbanKeys(columns, byColumn, addTo);
  const deleteColumn = useCallback(async (column: BoardColumn, shown: number) => {
    if (shown > 0) {
      toast.error("Impossible de supprimer", { description: "Cette colonne contient des tâches. Déplacez-les d'abord." });
      return;
    }
    try {
      await boardOperations.deleteColumn(column.id);
      toast.success("Colonne supprimée");
    } catch {
      toast.error("Erreur lors de la suppression");
    }
  }, []);

  if (columns.length === 0) {
    return <p className="p-8 text-center text-sm text-muted-foreground">Aucune colonne. Créez des colonnes dans les paramètres du board.</p>;
  }
  return (
    <div className="space-y-4">
      <BoardFilterBar filters={filters} onChange={setFilters} tags={allTags} />
      {total > tasks.length ? (
        <p className="text-sm text-muted-foreground" data-board-partial>
          {`Ce board compte ${total} tâches : les ${tasks.length} dernières modifiées sont affichées.`}
        </p>
      ) : null}
      <DndContext sensors={sensors} collisionDetection={closestCornersInPointedColumn} onDragStart={onDragStart} onDragOver={onDragOver}
        onDragEnd={(e) => void onDragEnd(e)} onDragCancel={() => { setActiveId(null); setOrigin(null); setOverrides({}); }}>
        <div className="flex gap-4 overflow-x-auto pb-4" data-board-columns>
          {columns.map((c) => (
            <KanbanColumn key={c.id} column={c} tasks={byColumn.get(c.id) ?? []} now={now} onOpen={openTask} onAdd={addTo}
              onEdit={setEditColumn} onDelete={deleteColumn} />
          ))}
        </div>
        <DragOverlay>
          {active ? (
            <div data-drag-overlay className="w-74 rotate-3 border bg-background p-3 opacity-80 shadow-lg"><CardBody task={active} now={now} /></div>
          ) : null}
        </DragOverlay>
      </DndContext>

      <Dialog open={editing !== null} onOpenChange={(o) => !o && setEditing(null)}>
        <DialogContent title="Modifier la tâche" className="max-w-2xl">
          {editing ? <TaskForm task={editing} onSuccess={() => setEditing(null)} onCancel={() => setEditing(null)} /> : null}
        </DialogContent>
      </Dialog>
      <Dialog open={adding !== null} onOpenChange={(o) => !o && setAdding(null)}>
        <DialogContent title="Nouvelle tâche" className="max-w-2xl">
          {adding ? (
            <TaskForm onSuccess={() => setAdding(null)} onCancel={() => setAdding(null)}
              onCreated={(id) => taskOperations.updateTask(id, { board_id: board.id, column_id: adding.column.id, board_position: adding.shown }).then(() => undefined)} />
          ) : null}
        </DialogContent>
      </Dialog>
      {editColumn ? <ColumnDialog open boardId={board.id} column={editColumn} onClose={() => setEditColumn(null)} /> : null}
    </div>
  );
}
