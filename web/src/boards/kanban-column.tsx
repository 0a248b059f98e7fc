// One column of the board: header with its count badge (red over the WIP limit), its menu, the
// cards, and the drop area.
import { useDroppable } from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { AlertTriangle, MoreHorizontal, Plus } from "lucide-react";
import { memo, useMemo, useState } from "react";

import type { Task } from "@/planning/use-task-store";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "@/ui/menu";

import { columnDroppableId } from "./drop-target";
import { KanbanCard } from "./kanban-card";
import { MoreCards } from "./more-cards";
import type { BoardColumn } from "./use-board-store";

export interface KanbanColumnProps {
  column: BoardColumn;
  tasks: Task[];
  now: number;
  onOpen: (task: Task) => void;
  onAdd: (column: BoardColumn, shown: number) => void;
  onEdit: (column: BoardColumn) => void;
  onDelete: (column: BoardColumn, shown: number) => void;
}

/** Cards drawn at first in a column, and added each time its end comes near the screen. */
const batch = 30;

export const KanbanColumn = memo(function KanbanColumn({ column, tasks, now, onOpen, onAdd, onEdit, onDelete }: KanbanColumnProps) {
  const { setNodeRef, isOver } = useDroppable({ id: columnDroppableId(column.id), data: { type: "column", columnId: column.id } });
  const [drawn, setDrawn] = useState(batch);
  const shown = useMemo(() => (tasks.length > drawn ? tasks.slice(0, drawn) : tasks), [tasks, drawn]);
  const ids = useMemo(() => shown.map((t) => t.id), [shown]);
  const limit = column.wip_limit ?? null;
  const over = limit !== null && tasks.length > limit;
  return (
    <section ref={setNodeRef} aria-label={column.title} data-column-id={column.id} data-column-title={column.title}
      className={`flex w-80 shrink-0 flex-col bg-muted/50 p-3 ${isOver ? "outline-2 outline-foreground/40" : ""}`}>
      <header className="mb-3 flex items-center gap-2">
        <span className="h-3 w-3 rounded-full" style={{ backgroundColor: column.color }} aria-hidden="true" />
        <h3 className="text-sm font-semibold">{column.title}</h3>
        <span data-count-badge data-over-limit={over ? "true" : "false"}
          className={`inline-flex items-center gap-1 px-2 text-xs ${over ? "bg-red-500 text-white" : "bg-background"}`}>
          {over ? <AlertTriangle className="h-3 w-3" aria-hidden="true" /> : null}
          {tasks.length}{limit !== null ? ` / ${limit}` : ""}
        </span>
        <Menu>
          <MenuTrigger className="ml-auto p-1 hover:bg-accent" aria-label={`Actions de la colonne ${column.title}`}>
            <MoreHorizontal className="h-4 w-4" />
          </MenuTrigger>
          <MenuContent>
            <MenuItem onSelect={() => onAdd(column, tasks.length)}>Ajouter une tâche</MenuItem>
            <MenuItem onSelect={() => onEdit(column)}>Modifier la colonne</MenuItem>
            <MenuItem disabled={tasks.length > 0} onSelect={() => onDelete(column, tasks.length)} className="text-red-600">Supprimer la colonne</MenuItem>
          </MenuContent>
        </Menu>
      </header>
      <div className="flex min-h-24 flex-1 flex-col gap-2">
        <SortableContext items={ids} strategy={verticalListSortingStrategy}>
          {shown.map((t) => <KanbanCard key={t.id} task={t} columnId={column.id} now={now} onOpen={onOpen} />)}
        </SortableContext>
        {/* Keyed by the count so that a mark still in view after a batch looks again. */}
        {tasks.length > shown.length ? <MoreCards key={drawn} hidden={tasks.length - shown.length} onNear={() => setDrawn((n) => n + batch)} /> : null}
        {tasks.length === 0 ? (
          <div className="flex flex-col items-center gap-2 border-2 border-dashed p-6 text-sm text-muted-foreground">
            Aucune tâche
            <button type="button" className="text-xs underline" onClick={() => onAdd(column, 0)}>Ajouter</button>
          </div>
        ) : null}
      </div>
      <button type="button" onClick={() => onAdd(column, tasks.length)} className="mt-3 flex items-center justify-center gap-1 p-2 text-sm hover:bg-accent">
        <Plus className="h-4 w-4" aria-hidden="true" />Ajouter une tâche
      </button>
    </section>
  );
});
