// ColumnDialog: a new column, or the settings of one (title, colour, WIP limit, done mark).
import { useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { boardOperations, type BoardColumn } from "./use-board-store";

export const columnColors: [string, string][] = [
  ["Gris", "#64748b"],
  ["Bleu", "#3b82f6"],
  ["Vert", "#10b981"],
  ["Orange", "#f59e0b"],
  ["Violet", "#8b5cf6"],
  ["Rouge", "#ef4444"],
];

export interface ColumnDialogProps {
  open: boolean;
  boardId: string;
  column?: BoardColumn;
  onClose: () => void;
}

/** Mounted when it opens, so its fields start from the column (or the defaults) every time. */
export function ColumnDialog({ open, boardId, column, onClose }: ColumnDialogProps) {
  const [title, setTitle] = useState(column?.title ?? "");
  const [color, setColor] = useState(column?.color ?? "#3b82f6");
  const [wip, setWip] = useState(column?.wip_limit ? String(column.wip_limit) : "");
  const [done, setDone] = useState(column?.is_done_column ?? false);
  const [saving, setSaving] = useState(false);

  const save = async () => {
    if (!title.trim()) {
      toast.error("Le titre est requis");
      return;
    }
    const limit = wip.trim() ? Number.parseInt(wip, 10) : null;
    const values = { title: title.trim(), color, wip_limit: limit !== null && limit >= 1 ? limit : null, is_done_column: done };
    setSaving(true);
    try {
      if (column) await boardOperations.updateColumn(column.id, values);
      else await boardOperations.createColumn({ board_id: boardId, ...values });
      toast.success(column ? "Colonne mise à jour" : "Colonne créée");
      onClose();
    } catch {
      toast.error("Erreur lors de la sauvegarde");
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent title={column ? "Modifier la colonne" : "Nouvelle colonne"}
        description={column ? "Modifiez les propriétés de cette colonne" : "Ajoutez une nouvelle colonne à votre board"}>
        <div className="space-y-4">
          <label className="block space-y-1 text-sm">
            <span className="font-medium">Titre *</span>
            <input value={title} onChange={(e) => setTitle(e.target.value)} placeholder="Ex: En cours" className="h-9 w-full border border-input bg-background px-3" />
          </label>
          <div className="space-y-1 text-sm">
            <span className="font-medium">Couleur</span>
            <div className="flex gap-2">
              {columnColors.map(([name, value]) => (
                <button key={value} type="button" title={name} aria-label={name} aria-pressed={color === value} onClick={() => setColor(value)}
                  className={`rounded-full ${color === value ? "h-9 w-9 ring-2 ring-foreground ring-offset-2" : "h-8 w-8"}`} style={{ backgroundColor: value }} />
              ))}
            </div>
          </div>
          <label className="block space-y-1 text-sm">
            <span className="font-medium">Limite WIP (Work In Progress)</span>
            <input type="number" min={1} value={wip} onChange={(e) => setWip(e.target.value)} placeholder="Illimité" className="h-9 w-full border border-input bg-background px-3" />
            <span className="block text-xs text-muted-foreground">Nombre maximum de tâches autorisées dans cette colonne</span>
          </label>
          <label className="flex items-start gap-2 text-sm">
            <input type="checkbox" checked={done} onChange={(e) => setDone(e.target.checked)} className="mt-1" />
            <span>
              <span className="block font-medium">Marquer automatiquement les tâches comme terminées</span>
              <span className="block text-xs text-muted-foreground">Les tâches déplacées dans cette colonne seront automatiquement marquées comme complétées</span>
            </span>
          </label>
        </div>
        <DialogFooter>
          <Button fit variant="outline" onClick={onClose}>Annuler</Button>
          <Button fit disabled={!title.trim() || saving} onClick={() => void save()}>{column ? "Mettre à jour" : "Créer"}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
