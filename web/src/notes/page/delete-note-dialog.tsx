// Confirming a note's deletion; a refused delete leaves the dialog open.
import { ConfirmDeleteDialog } from "@/ui/confirm-delete-dialog";

import { noteOperations } from "../use-note-store";

export function DeleteNoteDialog({ noteId, open, onOpenChange }: { noteId: string; open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <ConfirmDeleteDialog title="Supprimer la note" question="Êtes-vous sûr de vouloir supprimer cette note ? Cette action est irréversible."
      open={open} onOpenChange={onOpenChange} onConfirm={() => noteOperations.deleteNote(noteId)} />
  );
}
