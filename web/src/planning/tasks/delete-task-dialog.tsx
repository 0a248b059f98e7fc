// Confirming a task's deletion; a refused delete leaves the dialog open.
import { taskOperations } from "@/store/use-task-store";
import { ConfirmDeleteDialog } from "@/ui/confirm-delete-dialog";

export const deleteQuestion = "Êtes-vous sûr de vouloir supprimer cette tâche ? Cette action est irréversible.";

export function DeleteTaskDialog({ taskId, open, onOpenChange }: { taskId: string; open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <ConfirmDeleteDialog title="Supprimer la tâche" question={deleteQuestion} open={open} onOpenChange={onOpenChange}
      onConfirm={() => taskOperations.deleteTask(taskId)} />
  );
}
