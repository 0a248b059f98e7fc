// The tasks page's keys on the focused task card: Space marks it done (or to do again), P moves its
// priority to the next one (basse, moyenne, haute, then basse again).
import { toast } from "@/ui/toaster";
import { useShortcuts } from "@/ui/use-shortcut";

import { taskOperations, type Task, type TaskPriority } from "../use-task-store";

const cardSelector = "[data-task-id]";
const nextPriority: Record<TaskPriority, TaskPriority> = { low: "medium", medium: "high", high: "low" };
const priorityNames: Record<TaskPriority, string> = { low: "Basse", medium: "Moyenne", high: "Haute" };

function failed(error: unknown): void {
  toast.error(error instanceof Error ? error.message : String(error));
}

/** The id of the task card holding the event's target, if any. */
function focusedId(event: KeyboardEvent): string | undefined {
  return event.target instanceof HTMLElement ? event.target.closest<HTMLElement>(cardSelector)?.dataset.taskId : undefined;
}

/** Runs `act` on the task as the store has it now (the page holds only the cards in sight). */
function withTask(id: string, act: (task: Task) => Promise<unknown>): void {
  taskOperations.getTasks([id]).then(([task]) => (task ? act(task) : undefined)).catch(failed);
}

export function useTaskKeys(): void {
  useShortcuts(
    {
      " ": (event) => {
        const id = focusedId(event);
        if (id === undefined) return false;
        withTask(id, (task) => {
          const done = (task.status ?? "todo") === "done";
          return taskOperations.updateTask(task.id, { status: done ? "todo" : "done" }).then(() =>
            toast.success(done ? "Tâche rouverte" : "Tâche terminée", { description: task.title }),
          );
        });
      },
      p: (event) => {
        const id = focusedId(event);
        if (id === undefined) return false;
        withTask(id, (task) => {
          const priority = nextPriority[task.priority ?? "medium"];
          return taskOperations.updateTask(task.id, { priority }).then(() =>
            toast.success(`Priorité : ${priorityNames[priority]}`, { description: task.title }),
          );
        });
      },
    },
    cardSelector,
  );
}
