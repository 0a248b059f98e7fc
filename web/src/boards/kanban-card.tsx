// One card of the board: title, two lines of description, priority flag, badges and tags. Dragged
// by the whole card; the grip shows on hover.
import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { CloudOff, Flag, GitBranch, GripVertical, Sparkles } from "lucide-react";
import { memo } from "react";

import type { Task } from "@/planning/use-task-store";

import { LinkedFolderBadges } from "../planning/tasks/task-badges";
import { useFolderStore } from "@/notes/use-folder-store";
import { isOverdue, tagsOf } from "./board-layout";

const flag: Record<string, string> = {
  low: "text-slate-400",
  medium: "fill-yellow-400 text-yellow-500",
  high: "fill-red-500 text-red-600",
};

const dayMonth = (iso: string) => {
  const d = new Date(iso);
  return `${String(d.getDate()).padStart(2, "0")}/${String(d.getMonth() + 1).padStart(2, "0")}`;
};

// Memoised apart from the draggable wrapper: every drag step re-renders each card's wrapper (the
// drag state reaches them through context), and only the wrapper needs it.
export const CardBody = memo(function CardBody({ task, now }: { task: Task; now: number }) {
  const folders = useFolderStore((s) => s.taskFolders[task.id]);
  const tags = tagsOf(task);
  return (
    <>
      <div className="flex items-start gap-2">
        <GripVertical className="mt-0.5 h-4 w-4 shrink-0 opacity-0 group-hover:opacity-60" aria-hidden="true" />
        <div className="min-w-0 flex-1">
          <p className="text-sm font-medium break-words" data-card-title>{task.title}</p>
          {task.description ? <p className="line-clamp-2 text-xs text-muted-foreground">{task.description}</p> : null}
        </div>
        {task.priority ? <Flag className={`h-4 w-4 shrink-0 ${flag[task.priority]}`} aria-label={task.priority} /> : null}
      </div>
      <div className="mt-2 flex flex-wrap items-center gap-1 text-xs">
        {task.ai_generated === true ? <span className="inline-flex items-center gap-1 border px-1.5"><Sparkles className="h-3 w-3" aria-hidden="true" />IA</span> : null}
        {task.parent_task_id ? <span className="inline-flex items-center gap-1 border px-1.5"><GitBranch className="h-3 w-3" aria-hidden="true" />Sous-tâche</span> : null}
        {task.due_date ? <span className={`border px-1.5 ${isOverdue(task, now) ? "border-red-500 text-red-600" : ""}`}>{dayMonth(task.due_date)}</span> : null}
        <LinkedFolderBadges ids={folders} limit={2} withIcon />
        {task.synced ? null : <span title="Non synchronisé"><CloudOff className="h-3 w-3 text-muted-foreground" aria-label="Non synchronisé" /></span>}
      </div>
      {tags.length > 0 ? (
        <div className="mt-1 flex flex-wrap gap-1 text-xs text-indigo-600">
          {tags.slice(0, 3).map((t) => <span key={t}>#{t}</span>)}
          {tags.length > 3 ? <span>+{tags.length - 3}</span> : null}
        </div>
      ) : null}
    </>
  );
});

export interface KanbanCardProps {
  task: Task;
  /** The column the card is drawn in, so a drop target can be looked for in the column under the pointer. */
  columnId: string;
  now: number;
  onOpen: (task: Task) => void;
}

export const KanbanCard = memo(function KanbanCard({ task, columnId, now, onOpen }: KanbanCardProps) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: task.id, data: { type: "card", columnId } });
  return (
    <div
      ref={setNodeRef}
      style={{ transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.5 : 1 }}
      {...attributes}
      {...listeners}
      data-card-id={task.id}
      onClick={() => onOpen(task)}
      className="group cursor-grab border bg-background p-3 shadow-sm hover:shadow"
    >
      <CardBody task={task} now={now} />
    </div>
  );
});
