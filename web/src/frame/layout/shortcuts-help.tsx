// The keyboard shortcuts help: every shortcut of the application, grouped, as a reference.
import { Command, Keyboard, LayoutGrid, Navigation, Palette, PenLine, Timer, CalendarDays, CheckSquare, type LucideIcon } from "lucide-react";
import { Fragment } from "react";

import { Dialog, DialogContent } from "@/ui/dialog";

import { isMac, useLayoutControls } from "./layout-context";

type Row = [keys: string, description: string];

// Only shortcuts that something handles: the layout's keys (use-global-keys), the editor's own,
// and the single keys of the calendar, board, Pomodoro and tasks pages (their use-*-keys hooks).
const groups: { title: string; icon: LucideIcon; rows: Row[] }[] = [
  {
    title: "Général",
    icon: Command,
    rows: [
      ["Mod+K", "Ouvrir la palette de commandes"],
      ["Mod+?", "Afficher les raccourcis clavier"],
      ["Mod+/", "Ouvrir la recherche sémantique"],
      ["Échap", "Fermer la fenêtre ou le dialogue"],
    ],
  },
  {
    title: "Navigation",
    icon: Navigation,
    rows: [
      ["G+D", "Aller au tableau de bord"],
      ["G+T", "Aller aux tâches"],
      ["G+N", "Aller aux notes"],
      ["G+C", "Aller au calendrier"],
      ["G+K", "Aller au Kanban"],
      ["G+A", "Aller aux statistiques"],
      ["G+P", "Aller au Pomodoro"],
      ["G+M", "Aller aux modèles"],
      ["G+S", "Aller aux paramètres"],
    ],
  },
  {
    title: "Tâches",
    icon: CheckSquare,
    rows: [
      ["Espace", "Terminer ou rouvrir la tâche sélectionnée"],
      ["P", "Changer la priorité de la tâche sélectionnée"],
    ],
  },
  {
    title: "Éditeur de notes",
    icon: PenLine,
    rows: [
      ["Mod+B", "Gras"],
      ["Mod+I", "Italique"],
      ["Mod+U", "Souligné"],
      ["Mod+Z", "Annuler"],
      ["Mod+Shift+Z", "Rétablir"],
      ["Mod+C", "Copier"],
      ["Mod+X", "Couper"],
      ["Mod+V", "Coller"],
      ["Mod+A", "Tout sélectionner"],
    ],
  },
  {
    title: "Calendrier",
    icon: CalendarDays,
    rows: [
      ["T", "Aller à aujourd'hui"],
      ["←", "Période précédente"],
      ["→", "Période suivante"],
      ["M", "Vue mois"],
      ["W", "Vue semaine"],
      ["Y", "Vue jour"],
    ],
  },
  {
    title: "Kanban",
    icon: LayoutGrid,
    rows: [
      ["N", "Nouvelle carte"],
      ["←/→", "Déplacer la carte sélectionnée d'une colonne"],
      ["↑/↓", "Monter ou descendre la carte sélectionnée"],
    ],
  },
  {
    title: "Pomodoro",
    icon: Timer,
    rows: [
      ["Espace", "Démarrer, mettre en pause ou reprendre"],
      ["R", "Réinitialiser le minuteur"],
      ["S", "Passer à la phase suivante"],
    ],
  },
  { title: "Thème", icon: Palette, rows: [["Mod+Shift+L", "Basculer entre thème clair et sombre"]] },
];

function Keys({ keys, mod }: { keys: string; mod: string }) {
  const parts = keys.split("+").map((k) => (k === "Mod" ? mod : k));
  return (
    <span className="flex items-center gap-1">
      {parts.map((part, i) => (
        <Fragment key={i}>
          {i > 0 ? <span className="text-xs text-muted-foreground">+</span> : null}
          <kbd className="border bg-muted px-1.5 py-0.5 font-mono text-xs">{part}</kbd>
        </Fragment>
      ))}
    </span>
  );
}

export function ShortcutsHelp() {
  const { helpOpen, setHelpOpen } = useLayoutControls();
  const mod = isMac() ? "Cmd" : "Ctrl";
  return (
    <Dialog open={helpOpen} onOpenChange={setHelpOpen}>
      <DialogContent title="Raccourcis clavier" description="Les raccourcis de chaque page ne s'appliquent pas pendant la saisie dans un champ." className="max-w-2xl">
        <div className="max-h-[60vh] space-y-5 overflow-y-auto pr-1">
          {groups.map((group) => (
            <section key={group.title} aria-label={group.title}>
              <h3 className="mb-2 flex items-center gap-2 text-sm font-semibold">
                <group.icon className="h-4 w-4" aria-hidden="true" />
                {group.title}
              </h3>
              <ul className="divide-y border">
                {group.rows.map(([keys, description]) => (
                  <li key={group.title + keys + description} className="flex items-center justify-between gap-4 px-3 py-2 text-sm">
                    <span>{description}</span>
                    <Keys keys={keys} mod={mod} />
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </div>
        <p className="flex items-center justify-center gap-1.5 border-t pt-3 text-xs text-muted-foreground">
          <Keyboard className="h-3.5 w-3.5" aria-hidden="true" />
          Appuyez sur <kbd className="border bg-muted px-1.5 font-mono">Échap</kbd> pour fermer
        </p>
      </DialogContent>
    </Dialog>
  );
}
