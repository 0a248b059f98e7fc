// Confirming a task's deletion; a refused delete leaves the dialog open.
import { useState } from "react";

import { taskOperations } from "@/store/use-task-store";
import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";

export const deleteQuestion = "Êtes-vous sûr de vouloir supprimer cette tâche ? Cette action est irréversible.";

export function DeleteTaskDialog({ taskId, open, onOpenChange }: { taskId: string; open: boolean; onOpenChange: (open: boolean) => void }) {
  const [deleting, setDeleting] = useState(false);
  const confirm = async () => {
    setDeleting(true);
    try {
      await taskOperations.deleteTask(taskId);
      onOpenChange(false);
    } catch {
      // Stays open: the task is still there.
    } finally {
      setDeleting(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title="Supprimer la tâche" description={deleteQuestion}>
        <DialogFooter>
          <Button fit variant="outline" onClick={() => onOpenChange(false)}>Annuler</Button>
          <Button fit className="bg-red-600 text-white" disabled={deleting} onClick={confirm}>{deleting ? "Suppression..." : "Supprimer"}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
