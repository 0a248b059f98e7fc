// The reminders of one task, inside its card: the list, removal, and the dialog that adds one.
import { Bell, Clock, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";

import { BridgeError } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { dateOfDay, dayOf, MonthCalendar, type Day } from "@/ui/month-calendar";
import { toast } from "@/ui/toaster";

import { reminderOperations, useReminderStore, type NotificationType, type Reminder } from "../use-reminder-store";

const reminderTime = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric", hour: "2-digit", minute: "2-digit" });
const shortcuts = [
  { label: "Dans 1h", hours: 1 },
  { label: "Dans 3h", hours: 3 },
  { label: "Demain", hours: 24 },
];
const types: { value: NotificationType; label: string }[] = [
  { value: "browser", label: "Navigateur" },
  { value: "email", label: "Email" },
  { value: "both", label: "Les deux" },
];

const EMPTY: Reminder[] = [];

const PAST = "Ce moment est déjà passé : choisissez une date et une heure à venir";

function addFailed(error: unknown) {
  // The core refuses a moment already past too (the page's clock may have moved on meanwhile).
  if (error instanceof BridgeError && error.code === "reminder_time_past") toast.error(PAST);
  else toast.error("Erreur lors de l'ajout du rappel");
}

function NewReminderDialog({ taskId, taskTitle, open, onOpenChange }: { taskId: string; taskTitle: string; open: boolean; onOpenChange: (open: boolean) => void }) {
  const [day, setDay] = useState<Day | null>(null);
  const [time, setTime] = useState("09:00");
  const [type, setType] = useState<NotificationType>("browser");
  const [adding, setAdding] = useState(false);
  // Today can be chosen, for a time still to come; earlier days cannot.
  const today = dayOf(new Date());

  const quick = (hours: number) => {
    const at = new Date(Date.now() + hours * 3_600_000);
    reminderOperations
      .addReminder({ task_id: taskId, reminder_time: at.toISOString(), notification_type: "browser", is_sent: false, is_dismissed: false })
      .then(() => toast.success(`Rappel dans ${hours}h ajouté`), addFailed);
  };
  const add = async () => {
    if (!day || adding) return;
    const at = dateOfDay(day);
    const [h = 9, m = 0] = time.split(":").map(Number);
    at.setHours(h, m, 0, 0);
    // What was chosen stays in the dialog, to be changed.
    if (at.getTime() < Date.now()) {
      toast.error(PAST);
      return;
    }
    setAdding(true);
    try {
      await reminderOperations.addReminder({ task_id: taskId, reminder_time: at.toISOString(), notification_type: type, is_sent: false, is_dismissed: false });
      toast.success("Rappel ajouté avec succès");
      setDay(null);
      setTime("09:00");
      onOpenChange(false);
    } catch (error) {
      addFailed(error);
    } finally {
      setAdding(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title="Nouveau rappel" description={`Définissez un rappel pour cette tâche : ${taskTitle}`}>
        <section className="space-y-2">
          <h3 className="text-sm font-medium">Raccourcis</h3>
          <div className="flex gap-2">
            {shortcuts.map((s) => (
              <Button key={s.label} variant="outline" onClick={() => quick(s.hours)}>
                {s.label}
              </Button>
            ))}
          </div>
        </section>
        <section className="space-y-2">
          <h3 className="text-sm font-medium">Date personnalisée</h3>
          <MonthCalendar selected={day} onSelect={setDay} earliest={today} />
        </section>
        <label className="space-y-1 text-sm font-medium">
          <span className="block">Heure</span>
          <input type="time" value={time} onChange={(e) => setTime(e.target.value)} className="h-9 w-full border border-input bg-background px-3" />
        </label>
        <label className="space-y-1 text-sm font-medium">
          <span className="block">Type de notification</span>
          <select value={type} onChange={(e) => setType(e.target.value as NotificationType)} className="h-9 w-full border border-input bg-background px-2">
            {types.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
        </label>
        <DialogFooter>
          <Button variant="outline" fit onClick={() => onOpenChange(false)}>
            Annuler
          </Button>
          <Button fit disabled={adding || !day} onClick={() => void add()}>
            {adding ? "Ajout..." : "Ajouter le rappel"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function ReminderPanel({ taskId, taskTitle }: { taskId: string; taskTitle: string }) {
  const all = useReminderStore((s) => s.reminders) ?? EMPTY;
  const [adding, setAdding] = useState(false);
  const reminders = all
    .filter((r) => r.task_id === taskId && !r.is_dismissed)
    .sort((a, b) => a.reminder_time.localeCompare(b.reminder_time));

  useEffect(() => {
    void reminderOperations.fetchReminders().catch(() => undefined);
  }, []);

  const remove = (id: string) => {
    reminderOperations.deleteReminder(id).then(
      () => toast.success("Rappel supprimé"),
      () => toast.error("Erreur lors de la suppression"),
    );
  };

  return (
    <section aria-label="Rappels" className="space-y-2 border p-3">
      <div className="flex items-center justify-between">
        <h3 className="flex items-center gap-1 text-sm font-semibold">
          <Bell className="h-4 w-4" aria-hidden="true" />
          Rappels
        </h3>
        <Button variant="outline" fit className="h-7 px-2 text-xs" onClick={() => setAdding(true)}>
          Ajouter
        </Button>
      </div>
      {reminders.length === 0 ? (
        <p className="text-xs text-muted-foreground">Aucun rappel configuré</p>
      ) : (
        <ul className="space-y-1">
          {reminders.map((r) => (
            <li key={r.id} className="flex items-center gap-2 text-xs" data-reminder={r.id}>
              <Clock className="h-3 w-3" aria-hidden="true" />
              <span>{reminderTime.format(new Date(r.reminder_time))}</span>
              {r.is_sent ? <span className="text-green-600">(envoyé)</span> : null}
              <button type="button" aria-label="Supprimer le rappel" className="ml-auto p-1 hover:bg-accent" onClick={() => remove(r.id)}>
                <Trash2 className="h-3 w-3" aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      )}
      <NewReminderDialog taskId={taskId} taskTitle={taskTitle} open={adding} onOpenChange={setAdding} />
    </section>
  );
}
