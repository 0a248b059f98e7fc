// The editor's AI menu: the six writing commands.
import { Loader2, Sparkles } from "lucide-react";

import { Menu, MenuContent, MenuItem, MenuLabel, MenuSeparator, MenuTrigger } from "@/ui/menu";

import type { NoteCommandId } from "../ai/note-ai-bridge";

export const noteCommands: { id: NoteCommandId; label: string; description: string }[] = [
  { id: "summarize", label: "Résumer", description: "Créer un résumé concis" },
  { id: "expand", label: "Développer", description: "Ajouter plus de détails" },
  { id: "rephrase", label: "Reformuler", description: "Réécrire différemment" },
  { id: "fix-grammar", label: "Corriger", description: "Corriger la grammaire et l'orthographe" },
  { id: "translate", label: "Traduire", description: "Traduire en anglais" },
  { id: "extract-tasks", label: "Extraire les tâches", description: "Identifier les actions à faire" },
];

export function AiMenu({ busy, onRun }: { busy: boolean; onRun: (command: NoteCommandId) => void }) {
  return (
    <Menu>
      <MenuTrigger disabled={busy} className="inline-flex items-center gap-1.5 border px-3 py-1.5 text-sm hover:bg-accent disabled:opacity-50">
        {busy ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <Sparkles className="h-4 w-4" aria-hidden="true" />}
        {busy ? "Génération..." : "IA"}
      </MenuTrigger>
      <MenuContent align="start" className="w-72">
        <MenuLabel>Commandes IA</MenuLabel>
        <MenuSeparator />
        {noteCommands.map((c) => (
          <MenuItem key={c.id} disabled={busy} onSelect={() => onRun(c.id)}>
            <span className="flex flex-col">
              <span className="font-medium">{c.label}</span>
              <span className="text-xs text-muted-foreground">{c.description}</span>
            </span>
          </MenuItem>
        ))}
        <MenuSeparator />
        <p className="px-2 py-1.5 text-xs text-muted-foreground">Sélectionnez du texte pour cibler une partie spécifique</p>
      </MenuContent>
    </Menu>
  );
}
