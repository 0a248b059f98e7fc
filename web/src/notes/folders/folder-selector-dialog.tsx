// Places one note or task in any number of folders.
import { Check } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { Spinner } from "@/ui/spinner";

import { folderOperations, useFolderStore } from "../use-folder-store";
import type { EntityType } from "./folder-tree";
import { liveFolders } from "./folder-tree-model";

export interface FolderSelectorDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  entityId: string;
  entityType: EntityType;
  onComplete?: () => void;
}

export function FolderSelectorDialog({ open, onOpenChange, entityId, entityType, onComplete }: FolderSelectorDialogProps) {
  const allFolders = useFolderStore((s) => s.folders);
  const links = useFolderStore((s) => (entityType === "note" ? s.noteFolders : s.taskFolders));
  const loading = useFolderStore((s) => s.loading);
  const folders = useMemo(() => liveFolders(allFolders), [allFolders]);
  const linkedNow = useMemo(() => links[entityId] ?? [], [links, entityId]);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const loaded = useRef(false);

  useEffect(() => {
    if (!open) return;
    if (!loaded.current) {
      loaded.current = true;
      void folderOperations.fetchFolders().catch(() => undefined);
    }
    setTicked(new Set(linkedNow));
    // The ticked set is taken when the dialog opens, not on every store change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const toggle = (id: string) =>
    setTicked((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const save = async () => {
    setSaving(true);
    try {
      const add = entityType === "note" ? folderOperations.addNoteToFolder : folderOperations.addTaskToFolder;
      const remove = entityType === "note" ? folderOperations.removeNoteFromFolder : folderOperations.removeTaskFromFolder;
      for (const id of ticked) if (!linkedNow.includes(id)) await add(entityId, id);
      for (const id of linkedNow) if (!ticked.has(id)) await remove(entityId, id);
      onComplete?.();
      onOpenChange(false);
    } catch (error) {
      // The dialog stays open so that the user can try again.
      console.error("[Folders] cannot save the folders:", error);
    } finally {
      setSaving(false);
    }
  };

  const plural = entityType === "note" ? "notes" : "tâches";
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        title="Organiser dans des dossiers"
        description={`Sélectionnez les dossiers pour organiser cette ${entityType === "note" ? "note" : "tâche"}`}
      >
        {loading && folders.length === 0 ? (
          <div className="flex justify-center p-6">
            <Spinner />
          </div>
        ) : folders.length === 0 ? (
          <div className="p-6 text-center text-sm text-muted-foreground">
            <p className="font-medium">Aucun dossier disponible</p>
            <p>Créez des dossiers pour organiser vos {plural}</p>
          </div>
        ) : (
          <ul className="max-h-72 space-y-1 overflow-y-auto">
            {folders.map((folder) => (
              <li
                key={folder.id}
                role="checkbox"
                aria-checked={ticked.has(folder.id)}
                tabIndex={0}
                onClick={() => toggle(folder.id)}
                onKeyDown={(event) => {
                  if (event.key === "Enter" || event.key === " ") {
                    event.preventDefault();
                    toggle(folder.id);
                  }
                }}
                className="flex cursor-pointer items-start gap-3 border p-2 hover:bg-accent"
              >
                <span className="mt-0.5 flex h-4 w-4 items-center justify-center border">{ticked.has(folder.id) ? <Check className="h-3 w-3" /> : null}</span>
                <span>
                  <span className="block text-sm font-medium">{folder.name}</span>
                  {folder.description ? <span className="block text-xs text-muted-foreground">{folder.description}</span> : null}
                </span>
              </li>
            ))}
          </ul>
        )}
        <DialogFooter>
          <Button variant="outline" fit onClick={() => onOpenChange(false)} disabled={saving}>
            Annuler
          </Button>
          <Button fit onClick={() => void save()} disabled={saving || folders.length === 0}>
            {saving ? "Enregistrement..." : "Enregistrer"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
