// The new-board dialog: one of the three templates and an optional title.
import { Columns3, LayoutGrid, Loader2, Settings2 } from "lucide-react";
import { useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { boardOperations, type TemplateType } from "./use-board-store";

const cards: { id: TemplateType; title: string; description: string; columns: number; color: string; icon: typeof LayoutGrid }[] = [
  { id: "scrum", title: "Scrum Board", description: "Backlog, To Do, In Progress, Review, Done", columns: 5, color: "#3b82f6", icon: LayoutGrid },
  { id: "kanban", title: "Kanban Board", description: "To Do, In Progress, Done", columns: 3, color: "#10b981", icon: Columns3 },
  { id: "custom", title: "Custom Board", description: "To Do, Done (personnalisable)", columns: 2, color: "#8b5cf6", icon: Settings2 },
];

export function NewBoardDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [chosen, setChosen] = useState<TemplateType | null>(null);
  const [title, setTitle] = useState("");
  const [creating, setCreating] = useState(false);
  const card = cards.find((c) => c.id === chosen);

  const create = async () => {
    if (!card) return;
    setCreating(true);
    try {
      const board = await boardOperations.createFromTemplate(card.id, title.trim() || undefined);
      onClose();
      toast.success("Board créé avec succès", { description: `${board.title} a été créé avec ${card.columns} colonnes` });
    } catch {
      toast.error("Erreur lors de la création du board");
    } finally {
      setCreating(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent title="Créer un nouveau board Kanban" description="Choisissez un template pour démarrer rapidement ou créez un board personnalisé" className="max-w-2xl">
        <div className="grid gap-3 sm:grid-cols-3" role="radiogroup" aria-label="Template">
          {cards.map(({ id, title: name, description, columns, color, icon: Icon }) => (
            <button key={id} type="button" role="radio" aria-checked={chosen === id} data-template={id} onClick={() => setChosen(id)}
              className={`min-w-0 space-y-2 border p-4 text-left ${chosen === id ? "border-foreground ring-2 ring-foreground" : "hover:bg-accent"}`}>
              <span className="inline-flex p-2" style={{ backgroundColor: `${color}22`, color }}><Icon className="h-5 w-5" aria-hidden="true" /></span>
              <span className="block font-medium">{name}</span>
              <span className="block text-xs [overflow-wrap:anywhere] text-muted-foreground">{description}</span>
              <span className="block text-xs">{columns} colonnes</span>
            </button>
          ))}
        </div>
        {card ? (
          <label className="block space-y-1 text-sm">
            <span className="font-medium">Titre du board (optionnel)</span>
            <input value={title} onChange={(e) => setTitle(e.target.value)} placeholder={`Mon ${card.title}`} className="h-9 w-full border border-input bg-background px-3" />
            <span className="block text-xs text-muted-foreground">Laissez vide pour utiliser le titre par défaut</span>
          </label>
        ) : null}
        <DialogFooter>
          <Button fit variant="outline" onClick={onClose}>Annuler</Button>
          <Button fit disabled={!card || creating} onClick={() => void create()}>
            {creating ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : null}Créer le board
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
