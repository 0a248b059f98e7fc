// The board settings dialog: title, description, colour and template (Général), and the columns.
import { GripVertical, Pencil, Trash2 } from "lucide-react";
import { useState } from "react";

import { Button } from "@/ui/button";
import { ConfirmDeleteDialog } from "@/ui/confirm-delete-dialog";
import { Dialog, DialogContent } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { ColumnDialog } from "./column-dialog";
import { boardOperations, type Board, type BoardColumn } from "./use-board-store";

export function BoardSettingsDialog({ board, columns, onClose }: { board: Board; columns: BoardColumn[]; onClose: () => void }) {
  const [tab, setTab] = useState<"general" | "columns">("general");
  const [title, setTitle] = useState(board.title);
  const [description, setDescription] = useState(board.description ?? "");
  const [confirming, setConfirming] = useState(false);
  const [columnDialog, setColumnDialog] = useState<{ column?: BoardColumn } | null>(null);

  const save = async () => {
    if (!title.trim()) {
      toast.error("Le titre est requis");
      return;
    }
    try {
      await boardOperations.updateBoard(board.id, { title: title.trim(), description: description.trim() || null });
      toast.success("Board mis à jour");
    } catch {
      toast.error("Erreur lors de la mise à jour");
    }
  };
  const remove = async () => {
    try {
      await boardOperations.deleteBoard(board.id);
      toast.success("Board supprimé");
      onClose();
    } catch (e) {
      toast.error("Erreur lors de la suppression");
      throw e;
    }
  };
  const removeColumn = async (c: BoardColumn) => {
    try {
      await boardOperations.deleteColumn(c.id);
      toast.success("Colonne supprimée");
    } catch {
      toast.error("Erreur lors de la suppression");
    }
  };

  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent title="Paramètres du board" description="Gérez les paramètres et les colonnes de votre board Kanban" className="max-w-2xl">
        <div role="tablist" className="flex gap-1">
          <button type="button" role="tab" aria-selected={tab === "general"} onClick={() => setTab("general")}
            className={`px-3 py-1.5 text-sm ${tab === "general" ? "bg-foreground text-background" : "border"}`}>Général</button>
          <button type="button" role="tab" aria-selected={tab === "columns"} onClick={() => setTab("columns")}
            className={`px-3 py-1.5 text-sm ${tab === "columns" ? "bg-foreground text-background" : "border"}`}>Colonnes ({columns.length})</button>
        </div>
        {tab === "general" ? (
          <div className="space-y-4">
            <label className="block space-y-1 text-sm">
              <span className="font-medium">Titre du board *</span>
              <input value={title} onChange={(e) => setTitle(e.target.value)} className="h-9 w-full border border-input bg-background px-3" />
            </label>
            <label className="block space-y-1 text-sm">
              <span className="font-medium">Description</span>
              <textarea value={description} onChange={(e) => setDescription(e.target.value)} placeholder="Description du board..." className="w-full border border-input bg-background p-3" />
            </label>
            <div className="space-y-1 text-sm">
              <span className="font-medium">Couleur</span>
              <div className="flex items-center gap-2"><span className="h-6 w-6" style={{ backgroundColor: board.color }} aria-hidden="true" />{board.color}</div>
            </div>
            {board.template_type ? (
              <div className="space-y-1 text-sm"><span className="font-medium">Template</span> <span className="border px-2 text-xs">{board.template_type}</span></div>
            ) : null}
            <Button fit onClick={() => void save()}>Sauvegarder les modifications</Button>
            <div className="space-y-2 border border-red-500 p-4">
              <h4 className="font-semibold text-red-600">Zone de danger</h4>
              <p className="text-sm">Supprimer ce board supprimera toutes ses colonnes et les liens vers les tâches</p>
              <Button fit className="bg-red-600 text-white" onClick={() => setConfirming(true)}>Supprimer le board</Button>
            </div>
          </div>
        ) : (
          <div className="space-y-2">
            <Button fit onClick={() => setColumnDialog({})}>Ajouter une colonne</Button>
            {columns.length === 0 ? <p className="text-sm text-muted-foreground">Aucune colonne. Ajoutez-en une pour commencer.</p> : null}
            {columns.map((c) => (
              <div key={c.id} className="flex items-center gap-2 border p-2 text-sm" data-settings-column={c.title}>
                <GripVertical className="h-4 w-4 text-muted-foreground" aria-hidden="true" />
                <span className="h-4 w-4" style={{ backgroundColor: c.color }} aria-hidden="true" />
                <span className="font-medium">{c.title}</span>
                {c.is_done_column ? <span className="border px-1.5 text-xs">Done</span> : null}
                {c.wip_limit ? <span className="text-xs text-muted-foreground">WIP Limit: {c.wip_limit}</span> : null}
                <button type="button" className="ml-auto p-1 hover:bg-accent" aria-label={`Modifier ${c.title}`} onClick={() => setColumnDialog({ column: c })}><Pencil className="h-4 w-4" /></button>
                <button type="button" className="p-1 hover:bg-accent" aria-label={`Supprimer ${c.title}`} onClick={() => void removeColumn(c)}><Trash2 className="h-4 w-4" /></button>
              </div>
            ))}
          </div>
        )}
        <ConfirmDeleteDialog open={confirming} onOpenChange={setConfirming} title="Êtes-vous sûr ?"
          question="Cette action est irréversible. Le board et toutes ses colonnes seront supprimés. Les tâches ne seront pas supprimées mais perdront leur lien avec ce board."
          onConfirm={remove} />
        {columnDialog ? <ColumnDialog open boardId={board.id} column={columnDialog.column} onClose={() => setColumnDialog(null)} /> : null}
      </DialogContent>
    </Dialog>
  );
}
