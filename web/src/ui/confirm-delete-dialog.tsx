// Confirming a deletion: "Annuler" or "Supprimer" ("Suppression..." while it runs). A refused
// deletion leaves the dialog open with its buttons enabled again.
import { useState } from "react";

import { Button } from "./button";
import { Dialog, DialogContent, DialogFooter } from "./dialog";

export interface ConfirmDeleteDialogProps {
  title: string;
  question: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Deletes; a rejection keeps the dialog open. */
  onConfirm: () => Promise<unknown>;
}

export function ConfirmDeleteDialog({ title, question, open, onOpenChange, onConfirm }: ConfirmDeleteDialogProps) {
  const [deleting, setDeleting] = useState(false);
  const confirm = async () => {
    setDeleting(true);
    try {
      await onConfirm();
      onOpenChange(false);
    } catch {
      // Stays open: the record is still there.
    } finally {
      setDeleting(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title={title} description={question}>
        <DialogFooter>
          <Button fit variant="outline" onClick={() => onOpenChange(false)}>Annuler</Button>
          <Button fit className="bg-red-600 text-white" disabled={deleting} onClick={confirm}>{deleting ? "Suppression..." : "Supprimer"}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
