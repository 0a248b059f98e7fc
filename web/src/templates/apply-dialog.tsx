// "Appliquer le Template": the folder the structure goes into (or none), then the core creates it.
import { useState } from "react";

import { messageOf } from "@/lib/bridge";
import { useFolderStore } from "@/notes/use-folder-store";
import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { templateOperations, type ProjectTemplate } from "./use-template-store";

export function ApplyDialog({ template, onClose }: { template: ProjectTemplate | null; onClose: () => void }) {
  const folders = useFolderStore((s) => s.folders);
  const [folderId, setFolderId] = useState("");
  const [busy, setBusy] = useState(false);
  const apply = async () => {
    if (!template) return;
    setBusy(true);
    const id = toast.loading("Application du template...");
    try {
      await templateOperations.applyTemplate(template.id, folderId || undefined);
      toast.success("Template appliqué avec succès!", { id });
      setFolderId("");
      onClose();
    } catch (error) {
      toast.error("Erreur lors de l'application du template", { id, description: messageOf(error) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog open={template !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent title="Appliquer le Template" description="Choisissez un dossier où appliquer ce template (optionnel)">
        <select
          aria-label="Dossier"
          className="h-9 w-full border bg-background px-2 text-sm"
          value={folderId}
          onChange={(e) => setFolderId(e.target.value)}
        >
          <option value="">Racine (aucun dossier)</option>
          {folders
            .filter((f) => !f.deleted_at)
            .map((f) => (
              <option key={f.id} value={f.id}>
                {f.name}
              </option>
            ))}
        </select>
        <DialogFooter>
          <Button fit variant="outline" onClick={onClose}>
            Annuler
          </Button>
          <Button fit disabled={busy} onClick={() => void apply()}>
            Appliquer
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
