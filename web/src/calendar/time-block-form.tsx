// TimeBlockForm: create or edit a time block (title, description, period, colour, recurrence),
// with the blocks it overlaps shown as a warning. Every write is the core's.
import { Loader2, Repeat, X } from "lucide-react";
import { useEffect, useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { Notice } from "@/ui/notice";

import { RecurrenceDialog } from "../planning/recurrence/recurrence-dialog";
import { recurrence, type RecurrencePattern } from "../planning/recurrence/recurrence-bridge";
import { fromLocalInput, hourMinute, toLocalInput } from "./calendar-dates";
import { timeBlockOperations, type TimeBlock } from "./use-time-block-store";

export const DEFAULT_TIME_BLOCK_COLOR = "#3b82f6";
export const timeBlockColors: [string, string][] = [
  ["Bleu", "#3b82f6"],
  ["Vert", "#10b981"],
  ["Violet", "#8b5cf6"],
  ["Rouge", "#ef4444"],
  ["Ambre", "#f59e0b"],
  ["Rose", "#ec4899"],
  ["Cyan", "#06b6d4"],
  ["Indigo", "#6366f1"],
];

export interface TimeBlockFormProps {
  open: boolean;
  onClose: () => void;
  block?: TimeBlock | null;
  defaultStart?: Date | null;
  defaultEnd?: Date | null;
  defaultTaskId?: string | null;
  onSuccess?: () => void;
}

type Errors = Partial<Record<"title" | "description" | "start" | "end", string>>;

const inputClass = "flex h-9 w-full border border-input bg-background px-3 py-1 text-sm";

function check(title: string, description: string, start: string, end: string): Errors {
  const errors: Errors = {};
  if (!title.trim()) errors.title = "Le titre est requis";
  else if ([...title].length > 200) errors.title = "Le titre est trop long";
  if ([...description].length > 1000) errors.description = "La description est trop longue";
  if (!start) errors.start = "L'heure de début est requise";
  if (!end) errors.end = "L'heure de fin est requise";
  else if (start && fromLocalInput(end) <= fromLocalInput(start)) errors.end = "L'heure de fin doit être après l'heure de début";
  return errors;
}

const plural = (n: number) => (n > 1 ? "s" : "");

function ConflictBox({ conflicts }: { conflicts: TimeBlock[] }) {
  const n = conflicts.length;
  return (
    <Notice tone="error" data-conflicts={n}>
      <p>
        <strong>Conflit détecté !</strong>
        {" Ce bloc de temps chevauche"} {n}
        {` autre${plural(n)}`}
        {` bloc${plural(n)}`}
        {" :"}
      </p>
      <ul className="mt-1 list-disc pl-5">
        {conflicts.slice(0, 3).map((b) => (
          <li key={b.id}>
            {b.title}
            {" ("}
            {hourMinute(b.start_time)}
            {" - "}
            {hourMinute(b.end_time)}
            {")"}
          </li>
        ))}
        {n > 3 ? <li>{`... et ${n - 3} autre${plural(n - 3)}`}</li> : null}
      </ul>
    </Notice>
  );
}

export function TimeBlockForm({ open, onClose, block, defaultStart, defaultEnd, defaultTaskId, onSuccess }: TimeBlockFormProps) {
  const editing = Boolean(block);
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [start, setStart] = useState("");
  const [end, setEnd] = useState("");
  const [color, setColor] = useState(DEFAULT_TIME_BLOCK_COLOR);
  const [pattern, setPattern] = useState<RecurrencePattern | null>(null);
  const [patternText, setPatternText] = useState("");
  const [picking, setPicking] = useState(false);
  const [errors, setErrors] = useState<Errors>({});
  const [saveError, setSaveError] = useState(false);
  const [saving, setSaving] = useState(false);
  const [conflicts, setConflicts] = useState<TimeBlock[]>([]);

  // Each opening starts from the block being edited or from the given defaults.
  useEffect(() => {
    if (!open) return;
    setTitle(block?.title ?? "");
    setDescription(block?.description ?? "");
    setStart(block ? toLocalInput(new Date(block.start_time)) : defaultStart ? toLocalInput(defaultStart) : "");
    setEnd(block ? toLocalInput(new Date(block.end_time)) : defaultEnd ? toLocalInput(defaultEnd) : "");
    setColor(block?.color ?? DEFAULT_TIME_BLOCK_COLOR);
    setPattern(null);
    setErrors({});
    setSaveError(false);
    if (block?.recurrence_rule) recurrence.toPattern(block.recurrence_rule).then(setPattern, () => setPattern(null));
  }, [open, block, defaultStart, defaultEnd]);

  useEffect(() => {
    if (!pattern) return setPatternText("");
    recurrence.describePattern(pattern).then(setPatternText, () => setPatternText("Récurrence invalide"));
  }, [pattern]);

  useEffect(() => {
    if (!open || !start || !end || fromLocalInput(end) <= fromLocalInput(start)) return setConflicts([]);
    let current = true;
    timeBlockOperations
      .detectConflicts(fromLocalInput(start).toISOString(), fromLocalInput(end).toISOString(), block?.id)
      .then((found) => current && setConflicts(found), () => current && setConflicts([]));
    return () => {
      current = false;
    };
  }, [open, start, end, block?.id]);

  const close = () => {
    setPattern(null);
    onClose();
  };

  const save = async () => {
    const found = check(title, description, start, end);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setSaving(true);
    setSaveError(false);
    try {
      const startAt = fromLocalInput(start).toISOString();
      const rule = pattern ? (await recurrence.toRule(pattern, startAt)).rule : null;
      const fields = {
        title,
        description: description || null,
        start_time: startAt,
        end_time: fromLocalInput(end).toISOString(),
        color: color || DEFAULT_TIME_BLOCK_COLOR,
        is_locked: false,
        is_recurring: Boolean(pattern),
        recurrence_rule: rule,
        recurrence_end_date: pattern?.until ?? null,
        task_id: block ? (block.task_id ?? null) : (defaultTaskId ?? null),
      };
      if (block) await timeBlockOperations.updateTimeBlock(block.id, fields);
      else await timeBlockOperations.addTimeBlock(fields);
      close();
      onSuccess?.();
    } catch {
      setSaveError(true);
    } finally {
      setSaving(false);
    }
  };

  const swatch = timeBlockColors.find(([, value]) => value === color);
  return (
    <Dialog open={open} onOpenChange={(o) => !o && close()}>
      <DialogContent
        title={editing ? "Modifier le bloc de temps" : "Nouveau bloc de temps"}
        description={editing ? "Modifiez les détails de votre bloc de temps" : "Créez un bloc de temps pour planifier votre travail"}
      >
        <form
          className="space-y-4"
          aria-label="Bloc de temps"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <div className="space-y-1">
            <label htmlFor="tb-title" className="text-sm font-medium">Titre *</label>
            <input id="tb-title" className={inputClass} placeholder="Deep Work Session" value={title} onChange={(e) => setTitle(e.target.value)} />
            {errors.title ? <p className="text-xs text-red-600">{errors.title}</p> : null}
          </div>
          <div className="space-y-1">
            <label htmlFor="tb-description" className="text-sm font-medium">Description</label>
            <textarea id="tb-description" className={`${inputClass} h-20`} placeholder="Décrivez ce bloc de temps..." value={description} onChange={(e) => setDescription(e.target.value)} />
            {errors.description ? <p className="text-xs text-red-600">{errors.description}</p> : null}
          </div>
          <div className="grid grid-cols-2 gap-3">
            <div className="space-y-1">
              <label htmlFor="tb-start" className="text-sm font-medium">Début *</label>
              <input id="tb-start" type="datetime-local" className={inputClass} value={start} onChange={(e) => setStart(e.target.value)} />
              {errors.start ? <p className="text-xs text-red-600">{errors.start}</p> : null}
            </div>
            <div className="space-y-1">
              <label htmlFor="tb-end" className="text-sm font-medium">Fin *</label>
              <input id="tb-end" type="datetime-local" className={inputClass} value={end} onChange={(e) => setEnd(e.target.value)} />
              {errors.end ? <p className="text-xs text-red-600">{errors.end}</p> : null}
            </div>
          </div>
          <div className="space-y-1">
            <label htmlFor="tb-color" className="text-sm font-medium">Couleur</label>
            <div className="flex items-center gap-2">
              <span aria-hidden className="h-5 w-5 shrink-0 rounded-full" style={{ background: swatch?.[1] ?? "transparent" }} />
              <select id="tb-color" className={inputClass} value={color} onChange={(e) => setColor(e.target.value)}>
                <option value="" disabled>Choisir une couleur</option>
                {timeBlockColors.map(([name, value]) => <option key={value} value={value}>{name}</option>)}
              </select>
            </div>
            <p className="text-xs text-muted-foreground">La couleur d'affichage dans le calendrier</p>
          </div>
          <div className="space-y-1">
            <span className="text-sm font-medium">Récurrence</span>
            {pattern ? (
              <div className="flex items-center gap-2 text-sm">
                <Repeat className="h-4 w-4" />
                <span className="flex-1">{patternText}</span>
                <Button variant="outline" fit onClick={() => setPicking(true)}>Modifier</Button>
                <Button variant="ghost" fit aria-label="Supprimer la récurrence" onClick={() => setPattern(null)}>
                  <X className="h-4 w-4" />
                </Button>
              </div>
            ) : (
              <Button variant="outline" onClick={() => setPicking(true)}>Ajouter une récurrence</Button>
            )}
          </div>
          {conflicts.length > 0 ? <ConflictBox conflicts={conflicts} /> : null}
          {saveError ? <Notice tone="error">Erreur lors de la sauvegarde du bloc de temps</Notice> : null}
          <DialogFooter>
            <Button variant="outline" fit onClick={close}>Annuler</Button>
            <Button type="submit" fit disabled={saving}>
              {saving ? (
                <>
                  <Loader2 className="h-4 w-4 animate-spin" />
                  Enregistrement...
                </>
              ) : editing ? "Mettre à jour" : "Créer"}
            </Button>
          </DialogFooter>
        </form>
        <RecurrenceDialog
          open={picking}
          onClose={() => setPicking(false)}
          onSave={(p) => setPattern(p)}
          initialPattern={pattern}
          startDate={start ? fromLocalInput(start).toISOString() : new Date().toISOString()}
        />
      </DialogContent>
    </Dialog>
  );
}
