// Confirmation before a folder and its whole branch are deleted.
import { useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { folderOperations, type Folder } from "../use-folder-store";

export function DeleteFolderDialog({ folder, onClose }: { folder: Folder | null; onClose: () => void }) {
  const [deleting, setDeleting] = useState(false);
  const confirm = async () => {
    if (!folder) return;
    setDeleting(true);
    try {
      await folderOperations.deleteFolder(folder.id);
      toast.success("Dossier supprimé avec succès");
    } catch (error) {
      toast.error("Erreur lors de la suppression du dossier", { description: error instanceof Error ? error.message : undefined });
    } finally {
      setDeleting(false);
      onClose();
    }
  };
  return (
    <Dialog open={folder !== null} onOpenChange={(open) => (open ? undefined : onClose())}>
      <DialogContent
        title="Êtes-vous sûr ?"
        description={`Cette action est irréversible. Le dossier "${folder?.name ?? ""}" et tous ses sous-dossiers seront définitivement supprimés.`}
      >
        <DialogFooter>
          <Button variant="outline" fit onClick={onClose} disabled={deleting}>
            Annuler
          </Button>
          <Button fit className="bg-destructive text-destructive-foreground" onClick={() => void confirm()} disabled={deleting}>
            Supprimer
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
