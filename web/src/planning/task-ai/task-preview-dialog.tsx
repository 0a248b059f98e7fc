// Reviewing the tasks an AI command proposed before the chosen ones become real tasks.
import { useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast } from "@/ui/toaster";
import { useSelection } from "@/ui/use-selection";

import { taskOperations, type TaskPriority } from "../use-task-store";
import type { GeneratedTask } from "./task-ai-bridge";

const priorityColors: Record<string, string> = {
  high: "bg-red-100 text-red-800 dark:bg-red-900 dark:text-red-200",
  medium: "bg-yellow-100 text-yellow-800 dark:bg-yellow-900 dark:text-yellow-200",
  low: "bg-blue-100 text-blue-800 dark:bg-blue-900 dark:text-blue-200",
};
const otherPriorityColor = "bg-gray-100 text-gray-800 dark:bg-gray-800 dark:text-gray-200";

const isPriority = (p: string): p is TaskPriority => p === "low" || p === "medium" || p === "high";

function GeneratedTaskRow({ task, checked, onToggle }: { task: GeneratedTask; checked: boolean; onToggle: () => void }) {
  return (
    <li data-generated-task={task.title} className="flex items-start gap-3 border p-3 text-sm">
      <input type="checkbox" className="mt-1" aria-label={task.title} checked={checked} onChange={onToggle} />
      <div className="min-w-0 flex-1 space-y-1">
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-medium">{task.title}</span>
          <span data-priority-badge className={`px-2 py-0.5 text-xs ${priorityColors[task.priority] ?? otherPriorityColor}`}>
            {task.priority}
          </span>
          <span className="text-xs text-muted-foreground">~{task.estimated_hours}h</span>
        </div>
        {task.description ? <p className="whitespace-pre-wrap text-muted-foreground">{task.description}</p> : null}
        {task.tags.length > 0 ? (
          <div className="flex flex-wrap gap-1">
            {task.tags.map((tag) => (
              <span key={tag} className="border px-2 py-0.5 text-xs">{tag}</span>
            ))}
          </div>
        ) : null}
      </div>
    </li>
  );
}

export interface TaskPreviewDialogProps {
  tasks: GeneratedTask[];
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSaved?: () => void;
}

export function TaskPreviewDialog({ tasks, open, onOpenChange, onSaved }: TaskPreviewDialogProps) {
  const { selected, toggle, choose } = useSelection(tasks, () => tasks.map((_, i) => i));
  // Rows of this list already created by a save that failed part-way: hidden, so that saving
  // again cannot create them twice. They belong to the list they were made from.
  const [createdFrom, setCreatedFrom] = useState<{ tasks: GeneratedTask[]; rows: Set<number> }>({ tasks, rows: new Set() });
  const created = createdFrom.tasks === tasks ? createdFrom.rows : new Set<number>();
  const [saving, setSaving] = useState(false);

  const rows = tasks.map((task, index) => ({ task, index })).filter((r) => !created.has(r.index));
  const chosen = rows.filter((r) => selected.has(r.index));
  const k = chosen.length;

  const save = async () => {
    if (k === 0) {
      toast.error("No tasks selected", { description: "Please select at least one task to save." });
      return;
    }
    setSaving(true);
    const results = await Promise.allSettled(
      chosen.map(({ task }) =>
        taskOperations.addTask({
          title: task.title,
          ...(task.description ? { description: task.description } : {}),
          status: "todo",
          ...(isPriority(task.priority) ? { priority: task.priority } : {}),
          tags: task.tags,
          ai_generated: true,
          ai_prompts: [],
        }),
      ),
    );
    setSaving(false);
    const failure = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
    if (!failure) {
      toast.success("Tasks saved successfully", { description: `Created ${k} new task${k > 1 ? "s" : ""}` });
      onOpenChange(false);
      onSaved?.();
      return;
    }
    const done = chosen.filter((_, i) => results[i]?.status === "fulfilled").map((r) => r.index);
    setCreatedFrom({ tasks, rows: new Set([...created, ...done]) });
    const reason: unknown = failure.reason;
    toast.error("Failed to save tasks", { description: (reason instanceof Error && reason.message) || "Please try again." });
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !saving && onOpenChange(next)}>
      <DialogContent
        title="Review Generated Tasks"
        description="Select the tasks you want to add to your project. You can edit them later."
        className="max-w-2xl"
      >
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={k === rows.length && rows.length > 0}
            onChange={(e) => choose(e.target.checked ? rows.map((r) => r.index) : [])} />
          Select all ({k}/{rows.length})
        </label>
        <ul className="space-y-2">
          {rows.map(({ task, index }) => (
            <GeneratedTaskRow key={index} task={task} checked={selected.has(index)} onToggle={() => toggle(index)} />
          ))}
        </ul>
        <DialogFooter>
          <Button fit variant="outline" disabled={saving} onClick={() => onOpenChange(false)}>Cancel</Button>
          <Button fit disabled={k === 0 || saving} onClick={save}>{saving ? "Saving..." : `Save (${k})`}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
