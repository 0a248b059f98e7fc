// The theme editor: a name and the nine colours, each with a picker and a text field.
import { useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";

import { themeKeys, type ThemeConfig, type ThemeKey } from "./use-theme-store";

/** "mutedForeground" -> "Muted Foreground" */
export function colourLabel(key: string): string {
  const spaced = key.replace(/[A-Z]/g, (c) => ` ${c}`);
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export interface EditorValue {
  id: string | null;
  name: string;
  config: ThemeConfig;
}

export function ThemeEditorDialog({
  open,
  value,
  onOpenChange,
  onSave,
}: {
  open: boolean;
  value: EditorValue;
  onOpenChange: (open: boolean) => void;
  onSave: (value: EditorValue) => Promise<void>;
}) {
  const [draft, setDraft] = useState(value);
  const [busy, setBusy] = useState(false);
  const [shown, setShown] = useState(value);
  // A new value (another theme, or a fresh one) replaces the draft.
  if (shown !== value) {
    setShown(value);
    setDraft(value);
  }
  const editing = draft.id !== null;
  const setColour = (key: ThemeKey, colour: string) => setDraft({ ...draft, config: { ...draft.config, [key]: colour } });

  const save = async () => {
    setBusy(true);
    try {
      await onSave(draft);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title={editing ? "Modifier le thème" : "Créer un nouveau thème"}>
        <div className="space-y-3">
          <div className="space-y-2">
            <label htmlFor="theme-name" className="text-sm font-medium">
              Nom du thème
            </label>
            <input
              id="theme-name"
              value={draft.name}
              placeholder="Mon thème personnalisé"
              onChange={(e) => setDraft({ ...draft, name: e.target.value })}
              className="flex h-9 w-full border border-input bg-background px-3 py-1 text-sm"
            />
          </div>
          {themeKeys.map((key) => (
            <div key={key} className="grid grid-cols-[1fr_auto_8rem] items-center gap-2">
              <label htmlFor={`colour-${key}`} className="text-sm">
                {colourLabel(key)}
              </label>
              <input
                type="color"
                aria-label={`${colourLabel(key)} (sélecteur)`}
                value={draft.config[key]}
                onChange={(e) => setColour(key, e.target.value)}
                className="h-8 w-10 border"
              />
              <input
                id={`colour-${key}`}
                value={draft.config[key]}
                onChange={(e) => setColour(key, e.target.value)}
                className="h-8 border border-input bg-background px-2 font-mono text-sm"
              />
            </div>
          ))}
        </div>
        <DialogFooter>
          <Button fit variant="outline" onClick={() => onOpenChange(false)}>
            Annuler
          </Button>
          <Button fit disabled={busy} onClick={() => void save()}>
            {editing ? "Mettre à jour" : "Créer le thème"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
