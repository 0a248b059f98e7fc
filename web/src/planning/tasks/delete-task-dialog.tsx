// Confirming a task's deletion; a refused delete leaves the dialog open.
import { ConfirmDeleteDialog } from "@/ui/confirm-delete-dialog";

import { taskOperations } from "../use-task-store";

export const deleteQuestion = "Êtes-vous sûr de vouloir supprimer cette tâche ? Cette action est irréversible.";

export function DeleteTaskDialog({ taskId, open, onOpenChange }: { taskId: string; open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <ConfirmDeleteDialog title="Supprimer la tâche" question={deleteQuestion} open={open} onOpenChange={onOpenChange}
      onConfirm={() => taskOperations.deleteTask(taskId)} />
  );
}
