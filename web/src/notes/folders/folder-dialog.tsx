// Creating a folder (at the top level or under a parent) or renaming / describing one.
import { useEffect, useState, type FormEvent } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { folderOperations, type Folder } from "../use-folder-store";

export type FolderDialogTarget = { mode: "create"; parentId: string | null } | { mode: "edit"; folder: Folder };

export interface FolderDialogProps {
  target: FolderDialogTarget | null;
  onClose: () => void;
}

const inputClass = "w-full border border-input bg-background px-3 py-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";

export function FolderDialog({ target, onClose }: FolderDialogProps) {
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [saving, setSaving] = useState(false);
  const editing = target?.mode === "edit";

  useEffect(() => {
    if (target?.mode === "edit") {
      setName(target.folder.name);
      setDescription(target.folder.description ?? "");
    } else if (target) {
      setName("");
      setDescription("");
    }
  }, [target]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!target || !name.trim()) return;
    setSaving(true);
    try {
      if (target.mode === "edit") {
        await folderOperations.updateFolder(target.folder.id, { name: name.trim(), description: description.trim() });
      } else {
        await folderOperations.addFolder({
          name: name.trim(),
          description: description.trim() || undefined,
          parent_folder_id: target.parentId ?? undefined,
        });
      }
      setName("");
      setDescription("");
      onClose();
    } catch (error) {
      toast.error(error instanceof Error ? error.message : String(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={target !== null} onOpenChange={(open) => (open ? undefined : onClose())}>
      <DialogContent
        title={editing ? "Modifier le dossier" : "Nouveau dossier"}
        description={editing ? "Modifiez les informations du dossier" : "Créez un nouveau dossier pour organiser vos notes et tâches"}
      >
        <form onSubmit={(e) => void submit(e)} className="space-y-4">
          <div className="space-y-2">
            <label htmlFor="folder-name" className="text-sm font-medium">
              Nom du dossier *
            </label>
            <input
              id="folder-name"
              required
              autoFocus
              value={name}
              onChange={(e) => setName(e.target.value)}
              placeholder="Ex: Projets personnels"
              className={inputClass}
            />
          </div>
          <div className="space-y-2">
            <label htmlFor="folder-description" className="text-sm font-medium">
              Description
            </label>
            <textarea
              id="folder-description"
              rows={3}
              value={description}
              onChange={(e) => setDescription(e.target.value)}
              placeholder="Description optionnelle du dossier..."
              className={inputClass}
            />
          </div>
          <DialogFooter>
            <Button variant="outline" fit onClick={onClose} disabled={saving}>
              Annuler
            </Button>
            <Button type="submit" fit disabled={saving || !name.trim()}>
              {editing ? (saving ? "Modification..." : "Modifier") : saving ? "Création..." : "Créer"}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
