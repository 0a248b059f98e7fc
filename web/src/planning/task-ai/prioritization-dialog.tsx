// Reviewing the suggested priorities before applying the chosen ones.
import { ArrowUp, Sparkles } from "lucide-react";
import { useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast } from "@/ui/toaster";
import { useSelection } from "@/ui/use-selection";

import type { Task } from "../use-task-store";
import { taskAi, type PrioritizedTask } from "./task-ai-bridge";

const labels: Record<string, [string, string]> = {
  low: ["Low", "bg-gray-100 text-gray-800"],
  medium: ["Medium", "bg-yellow-100 text-yellow-800"],
  high: ["High", "bg-red-100 text-red-800"],
};

function Priority({ value }: { value: string }) {
  const [label, color] = labels[value] ?? [value, "bg-gray-100"];
  return (
    <span className={`inline-flex items-center gap-1 px-2 py-0.5 text-xs ${color}`}>
      {value === "high" ? <ArrowUp className="h-3 w-3" aria-hidden="true" /> : null}
      {label}
    </span>
  );
}

export interface PrioritizationDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  suggestions: PrioritizedTask[];
  strategy: string;
  tasks: Task[];
}

export function PrioritizationDialog({ open, onOpenChange, suggestions, strategy, tasks }: PrioritizationDialogProps) {
  const rows = suggestions
    .map((s) => ({ s, task: tasks.find((t) => t.id === s.id) }))
    .filter((r): r is { s: PrioritizedTask; task: Task } => r.task !== undefined)
    .sort((a, b) => a.s.order - b.s.order);
  const { selected, toggle, choose } = useSelection(suggestions, () => suggestions.map((s) => s.id));
  const [applying, setApplying] = useState(false);

  const k = rows.filter((r) => selected.has(r.s.id)).length;
  const apply = async () => {
    const chosen = rows.filter((r) => selected.has(r.s.id));
    if (chosen.length === 0) {
      toast.error("No changes selected", { description: "Please select at least one priority change to apply." });
      return;
    }
    setApplying(true);
    try {
      const n = await taskAi.applyPriorities(chosen.map((r) => ({ id: r.s.id, priority: r.s.suggested_priority })));
      toast.success("Priorities updated", { description: `Updated ${n} task${n > 1 ? "s" : ""}` });
      onOpenChange(false);
    } catch {
      toast.error("Failed to apply prioritization");
    } finally {
      setApplying(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        title={<span className="inline-flex items-center gap-2"><Sparkles className="h-4 w-4" aria-hidden="true" />AI Task Prioritization</span>}
        description="Review and apply the suggested priority changes. Select which changes to apply."
        className="max-w-2xl"
      >
        <div className="border p-3 text-sm">
          <span className="font-medium">Prioritization Strategy:</span> {strategy}
        </div>
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={k === rows.length && rows.length > 0}
            onChange={(e) => choose(e.target.checked ? rows.map((r) => r.s.id) : [])} />
          Select all ({k}/{rows.length})
        </label>
        <ul className="space-y-2">
          {rows.map(({ s, task }) => (
            <li key={s.id} data-priority-row={task.title} className="flex items-start gap-2 border p-2 text-sm">
              <input type="checkbox" aria-label={task.title} checked={selected.has(s.id)} onChange={() => toggle(s.id)} />
              <div className="space-y-1">
                <div className="flex flex-wrap items-center gap-2">
                  <span>#{s.order}</span>
                  <span className="font-medium">{task.title}</span>
                  {s.suggested_priority !== (task.priority ?? "medium") ? <span className="border px-1 text-xs">Changed</span> : null}
                  <Priority value={task.priority ?? "medium"} /> → <Priority value={s.suggested_priority} />
                </div>
                <p className="italic text-muted-foreground">{s.explanation}</p>
              </div>
            </li>
          ))}
        </ul>
        <DialogFooter>
          <Button fit variant="outline" onClick={() => onOpenChange(false)}>Cancel</Button>
          <Button fit disabled={k === 0 || applying} onClick={apply}>Apply{k !== 0 ? ` (${k})` : ""}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
