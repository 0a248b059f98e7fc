// The tasks page's keys on the focused task card: Space marks it done (or to do again), P moves its
// priority to the next one (basse, moyenne, haute, then basse again).
import { toast } from "@/ui/toaster";
import { useShortcuts } from "@/ui/use-shortcut";

import { taskOperations, useTaskStore, type Task, type TaskPriority } from "../use-task-store";

const cardSelector = "[data-task-id]";
const nextPriority: Record<TaskPriority, TaskPriority> = { low: "medium", medium: "high", high: "low" };
const priorityNames: Record<TaskPriority, string> = { low: "Basse", medium: "Moyenne", high: "Haute" };

function failed(error: unknown): void {
  toast.error(error instanceof Error ? error.message : String(error));
}

export function useTaskKeys(): void {
  const tasks = useTaskStore((s) => s.tasks);
  const focused = (event: KeyboardEvent): Task | undefined => {
    const id = event.target instanceof HTMLElement ? event.target.closest<HTMLElement>(cardSelector)?.dataset.taskId : undefined;
    return id === undefined ? undefined : tasks.find((t) => t.id === id);
  };
  useShortcuts(
    {
      " ": (event) => {
        const task = focused(event);
        if (!task) return false;
        const done = (task.status ?? "todo") === "done";
        taskOperations.updateTask(task.id, { status: done ? "todo" : "done" }).then(
          () => toast.success(done ? "Tâche rouverte" : "Tâche terminée", { description: task.title }),
          failed,
        );
      },
      p: (event) => {
        const task = focused(event);
        if (!task) return false;
        const priority = nextPriority[task.priority ?? "medium"];
        taskOperations.updateTask(task.id, { priority }).then(
          () => toast.success(`Priorité : ${priorityNames[priority]}`, { description: task.title }),
          failed,
        );
      },
    },
    cardSelector,
  );
}
