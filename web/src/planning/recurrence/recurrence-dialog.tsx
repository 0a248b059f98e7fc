// Building a repetition: frequency, interval, days, end; the preview sentence comes from the core.
import { useEffect, useState } from "react";

import { useOpening } from "@/ui/use-opening";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";

import { DateTimePicker } from "./date-time-picker";
import { recurrence, type Frequency, type RecurrencePattern } from "./recurrence-bridge";

export interface RecurrenceDialogProps {
  open: boolean;
  onClose: () => void;
  onSave: (pattern: RecurrencePattern | null) => void;
  initialPattern?: RecurrencePattern | null;
  startDate?: string;
}

const frequencies: [Frequency, string, string][] = [
  ["daily", "Quotidien", "jours"],
  ["weekly", "Hebdomadaire", "semaines"],
  ["monthly", "Mensuel", "mois"],
  ["yearly", "Annuel", "ans"],
];
const shortDays = ["Dim", "Lun", "Mar", "Mer", "Jeu", "Ven", "Sam"];
const fullDays = ["Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"];
type EndMode = "never" | "count" | "date";
const maxCount = 999;
const selectClass = "h-9 w-full border border-input bg-background px-2 text-sm";

export function RecurrenceDialog({ open, onClose, onSave, initialPattern, startDate }: RecurrenceDialogProps) {
  const today = new Date();
  const [enabled, setEnabled] = useState(false);
  const [frequency, setFrequency] = useState<Frequency>("weekly");
  const [interval, setInterval] = useState(1);
  const [weekdays, setWeekdays] = useState<number[]>([today.getDay()]);
  const [monthday, setMonthday] = useState(today.getDate());
  const [endMode, setEndMode] = useState<EndMode>("never");
  const [count, setCount] = useState(10);
  const [until, setUntil] = useState<string | null>(null);
  const [preview, setPreview] = useState("Aucune récurrence");

  // Each opening starts from the initial pattern: what a cancelled opening changed is gone.
  useOpening(open, initialPattern, () => {
    const p = initialPattern;
    setEnabled(Boolean(p));
    setFrequency(p?.frequency ?? "weekly");
    setInterval(p?.interval ?? 1);
    setWeekdays(p?.weekdays ?? [new Date().getDay()]);
    setMonthday(p?.monthday ?? new Date().getDate());
    setEndMode(p?.count ? "count" : p?.until ? "date" : "never");
    setCount(p?.count ?? 10);
    setUntil(p?.until ?? null);
  });

  const built: RecurrencePattern | null = !enabled
    ? null
    : {
        frequency,
        interval,
        ...(frequency === "weekly" && weekdays.length > 0 ? { weekdays } : {}),
        ...(frequency === "monthly" ? { monthday } : {}),
        ...(endMode === "count" ? { count } : {}),
        ...(endMode === "date" && until ? { until } : {}),
      };
  const key = JSON.stringify(built);

  useEffect(() => {
    if (!built) return setPreview("Aucune récurrence");
    let live = true;
    recurrence.describePattern(built).then(
      (text) => live && setPreview(text),
      () => live && setPreview("Récurrence invalide"),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const noDay = frequency === "weekly" && weekdays.length === 0;
  const toggleDay = (d: number) => setWeekdays((old) => (old.includes(d) ? old.filter((x) => x !== d) : [...old, d].sort((a, b) => a - b)));
  const unit = frequencies.find((f) => f[0] === frequency)?.[2] ?? "";

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent title="Récurrence" description="Configurer la répétition de cet événement">
        <label className="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} />
          Répéter cet événement
        </label>
        {enabled ? (
          <div className="space-y-3 text-sm">
            <label className="block space-y-1">
              <span className="font-medium">Fréquence</span>
              <select className={selectClass} value={frequency} onChange={(e) => setFrequency(e.target.value as Frequency)}>
                {frequencies.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
            <label className="flex items-center gap-2">
              <span className="font-medium">Répéter tous les</span>
              <input type="number" min={1} max={99} value={interval} className="h-9 w-20 border border-input px-2"
                onChange={(e) => setInterval(Math.min(99, Math.max(1, Number(e.target.value) || 1)))} />
              <span>{unit}</span>
            </label>
            {frequency === "weekly" ? (
              <div className="space-y-1">
                <span className="font-medium">Jours de la semaine</span>
                <div className="flex gap-1">
                  {shortDays.map((name, d) => (
                    <button key={d} type="button" title={fullDays[d]} aria-pressed={weekdays.includes(d)} onClick={() => toggleDay(d)}
                      className={`h-9 w-9 rounded-full border text-xs ${weekdays.includes(d) ? "bg-foreground text-background" : ""}`}>
                      {name}
                    </button>
                  ))}
                </div>
                {noDay ? <p className="text-red-600">Sélectionnez au moins un jour</p> : null}
              </div>
            ) : null}
            {frequency === "monthly" ? (
              <label className="flex items-center gap-2">
                <span className="font-medium">Jour du mois</span>
                <input type="number" min={1} max={31} value={monthday} className="h-9 w-20 border border-input px-2"
                  onChange={(e) => setMonthday(Math.min(31, Math.max(1, Number(e.target.value) || 1)))} />
              </label>
            ) : null}
            <fieldset className="space-y-1">
              <legend className="font-medium">Fin de la récurrence</legend>
              {([["never", "Jamais"], ["count", "Après un nombre d'occurrences"], ["date", "À une date précise"]] as [EndMode, string][]).map(([mode, label]) => (
                <label key={mode} className="flex items-center gap-2">
                  <input type="radio" name="recurrence-end" checked={endMode === mode} onChange={() => setEndMode(mode)} />
                  {label}
                </label>
              ))}
              {endMode === "count" ? (
                <label className="flex items-center gap-2">
                  Nombre d'occurrences
                  <input type="number" min={1} max={maxCount} value={count} className="h-9 w-24 border border-input px-2"
                    onChange={(e) => setCount(Math.min(maxCount, Math.max(1, Number(e.target.value) || 1)))} />
                </label>
              ) : null}
              {endMode === "date" ? <DateTimePicker value={until} onChange={setUntil} min={startDate ?? new Date().toISOString()} label="Date de fin" /> : null}
            </fieldset>
          </div>
        ) : null}
        <p className="text-sm" data-recurrence-preview>
          <span className="font-medium">Aperçu:</span> {preview}
        </p>
        <DialogFooter>
          {enabled && initialPattern ? (
            <Button fit variant="outline" onClick={() => { onSave(null); onClose(); }}>
              Supprimer la récurrence
            </Button>
          ) : null}
          <Button fit variant="outline" onClick={onClose}>
            Annuler
          </Button>
          <Button fit disabled={enabled && noDay} onClick={() => { onSave(built); onClose(); }}>
            Enregistrer
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
