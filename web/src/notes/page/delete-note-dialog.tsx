// Confirming a note's deletion; a refused delete leaves the dialog open.
import { useState } from "react";

import { noteOperations } from "@/store/use-note-store";
import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";

export function DeleteNoteDialog({ noteId, open, onOpenChange }: { noteId: string; open: boolean; onOpenChange: (open: boolean) => void }) {
  const [deleting, setDeleting] = useState(false);
  const confirm = async () => {
    setDeleting(true);
    try {
      await noteOperations.deleteNote(noteId);
      onOpenChange(false);
    } catch {
      // Stays open: the note is still there.
    } finally {
      setDeleting(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title="Supprimer la note" description="Êtes-vous sûr de vouloir supprimer cette note ? Cette action est irréversible.">
        <DialogFooter>
          <Button fit variant="outline" disabled={deleting} onClick={() => onOpenChange(false)}>Annuler</Button>
          <Button fit className="bg-red-600 text-white" disabled={deleting} onClick={confirm}>{deleting ? "Suppression..." : "Supprimer"}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
