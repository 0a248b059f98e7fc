// Creating or editing one task. Checks what the user typed, then hands the values to the tasks
// store; the form stays open with its values when the store refuses.
import { Repeat, X } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";

import { messageOf } from "@/lib/bridge";
import { tagOperations, useTagStore } from "@/notes/use-tag-store";
import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

import { DateTimePicker } from "../recurrence/date-time-picker";
import { recurrence, type RecurrencePattern } from "../recurrence/recurrence-bridge";
import { RecurrenceDialog } from "../recurrence/recurrence-dialog";
import { TagInput } from "../../notes/tags/tag-input";
import { GitLinkEditor } from "../git-links/git-link-editor";
import { taskOperations, type Task, type TaskPriority, type TaskStatus } from "../use-task-store";
import { priorities, priorityLabels, statuses, statusLabels } from "./task-presentation";

export interface TaskFormProps {
  task?: Task;
  folderId?: string | null;
  onSuccess?: () => void;
  onCancel?: () => void;
  /** Called with the new task's id once it is created (a kanban column places it). */
  onCreated?: (id: string) => Promise<void> | void;
}

type Errors = Partial<Record<"title" | "description" | "start" | "end", string>>;

const hour = 3600_000;
const inputClass = "flex w-full border border-input bg-background px-3 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";

function timeErrors(on: boolean, start: string | null, end: string | null): Errors {
  if (!on) return {};
  const errors: Errors = {};
  if (!start) errors.start = "Heure de début requise";
  if (!end) errors.end = "Heure de fin requise";
  else if (start && Date.parse(start) >= Date.parse(end)) errors.end = "L'heure de fin doit être après l'heure de début";
  return errors;
}

function dayBounds(iso: string, last: boolean): string {
  const d = new Date(iso);
  if (last) d.setHours(23, 59, 59, 999);
  else d.setHours(0, 0, 0, 0);
  return d.toISOString();
}

// The pattern's end day: a bare day from the core, or the date picker's instant.
function untilInstant(until: string): string {
  return (/^\d{4}-\d{2}-\d{2}$/.test(until) ? new Date(`${until}T00:00:00`) : new Date(until)).toISOString();
}

export function TaskForm({ task, folderId, onSuccess, onCancel, onCreated }: TaskFormProps) {
  const linkedTags = useTagStore((s) => (task ? s.taskTags[task.id] : undefined));
  const [title, setTitle] = useState(task?.title ?? "");
  const [description, setDescription] = useState(task?.description ?? "");
  const [status, setStatus] = useState<TaskStatus>(task?.status ?? "todo");
  const [priority, setPriority] = useState<TaskPriority>(task?.priority ?? "medium");
  const [pattern, setPattern] = useState<RecurrencePattern | null>(null);
  const [patternChanged, setPatternChanged] = useState(false);
  const [patternText, setPatternText] = useState("");
  const [editingPattern, setEditingPattern] = useState(false);
  const [githubUrl, setGithubUrl] = useState((task?.github_url as string | undefined) ?? "");
  const [tagIds, setTagIds] = useState<string[]>(linkedTags ?? []);
  const [dueDate, setDueDate] = useState<string | null>(task?.due_date ?? null);
  const [timeBlocking, setTimeBlocking] = useState(Boolean(task?.start_time || task?.end_time));
  const [start, setStart] = useState<string | null>(task?.start_time ?? null);
  const [end, setEnd] = useState<string | null>(task?.end_time ?? null);
  const [allDay, setAllDay] = useState(Boolean(task?.all_day));
  const [errors, setErrors] = useState<Errors>({});
  const [checkTimes, setCheckTimes] = useState(false);
  const [saving, setSaving] = useState(false);

  const rule = task?.recurrence_rule as string | undefined;
  useEffect(() => {
    if (!rule) return;
    recurrence.toPattern(rule).then(
      (p) => setPattern(p),
      (e: unknown) => toast.error("Impossible de lire la récurrence", { description: messageOf(e) }),
    );
  }, [rule]);
  useEffect(() => {
    if (!pattern) return setPatternText("");
    recurrence.describePattern(pattern).then(setPatternText, () => setPatternText("Récurrence invalide"));
  }, [pattern]);

  const changeTimes = (nextStart: string | null, nextEnd: string | null) => {
    setStart(nextStart);
    setEnd(nextEnd);
    if (checkTimes) setErrors((old) => ({ ...old, start: undefined, end: undefined, ...timeErrors(true, nextStart, nextEnd) }));
  };
  const chooseStart = (value: string | null) => {
    let s = value;
    let e = end;
    if (s && allDay) s = dayBounds(s, false);
    if (s && !e) e = allDay ? dayBounds(s, true) : new Date(Date.parse(s) + hour).toISOString();
    changeTimes(s, e);
  };
  const chooseEnd = (value: string | null) => changeTimes(start, value && allDay ? dayBounds(value, true) : value);
  const tickAllDay = (on: boolean) => {
    setAllDay(on);
    if (on) changeTimes(start ? dayBounds(start, false) : null, end ? dayBounds(end, true) : null);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const found: Errors = {};
    if (title.length < 1) found.title = "Le titre est requis";
    else if (title.length > 200) found.title = "Maximum 200 caractères";
    if (description.length > 2000) found.description = "Maximum 2000 caractères";
    Object.assign(found, timeErrors(timeBlocking, start, end));
    setErrors(found);
    if (timeBlocking) setCheckTimes(true);
    if (Object.values(found).some(Boolean)) return;

    setSaving(true);
    try {
      // An unchanged pattern keeps the stored rule, so a recurring task keeps its first occurrence.
      let recurrenceRule = rule ?? null;
      let recurrenceEnd = (task?.recurrence_end_date as string | undefined) ?? null;
      if (patternChanged) {
        try {
          recurrenceRule = pattern ? (await recurrence.toRule(pattern, new Date().toISOString())).rule : null;
        } catch (e) {
          // Not the store's failure, so nothing else would tell the user why nothing was saved.
          toast.error("Impossible d'enregistrer la récurrence", { description: messageOf(e) });
          return;
        }
        recurrenceEnd = pattern?.until ? untilInstant(pattern.until) : null;
      }
      const values: Partial<Task> = {
        title,
        description: description || null,
        status,
        priority,
        recurrence_rule: recurrenceRule,
        recurrence_end_date: recurrenceEnd,
        github_url: githubUrl.trim() || null,
        due_date: dueDate,
        start_time: timeBlocking ? start : null,
        end_time: timeBlocking ? end : null,
        all_day: timeBlocking ? allDay : null,
      } as Partial<Task>;
      if (task) {
        await taskOperations.updateTask(task.id, values);
        await tagOperations.setTaskTags(task.id, tagIds);
      } else {
        const created = Object.fromEntries(Object.entries(values).filter(([, v]) => v !== null && v !== undefined));
        const id = await taskOperations.addTask({ ...created, ai_generated: false, ai_prompts: [], tags: [] }, folderId ?? undefined);
        if (tagIds.length > 0) await tagOperations.setTaskTags(id, tagIds);
        await onCreated?.(id);
      }
      onSuccess?.();
    } catch {
      // The store keeps the failure's message; the form keeps the user's values.
    } finally {
      setSaving(false);
    }
  };

  const error = (text?: string) => (text ? <p className="text-sm text-red-600">{text}</p> : null);

  return (
    <form onSubmit={submit} className="space-y-4" noValidate>
      <div className="space-y-2">
        <label htmlFor="task-title" className="text-sm font-medium">Titre *</label>
        <input id="task-title" className={`${inputClass} h-9`} placeholder="Ex: Terminer la présentation client" value={title} onChange={(e) => setTitle(e.target.value)} />
        {error(errors.title)}
      </div>
      <div className="space-y-2">
        <label htmlFor="task-description" className="text-sm font-medium">Description</label>
        <textarea id="task-description" rows={4} className={inputClass} placeholder="Ajoutez plus de détails sur cette tâche..." value={description} onChange={(e) => setDescription(e.target.value)} />
        {error(errors.description)}
      </div>
      <section className="space-y-3">
        <h3 className="text-sm font-semibold">Planification</h3>
        <DateTimePicker label="Date d'échéance (optionnelle)" value={dueDate} onChange={setDueDate} />
        <label className="flex items-center justify-between gap-2 text-sm">
          <span>
            <span className="block font-medium">Time blocking</span>
            <span className="text-muted-foreground">Planifier un créneau horaire précis</span>
          </span>
          <input type="checkbox" role="switch" aria-label="Time blocking" checked={timeBlocking} onChange={(e) => setTimeBlocking(e.target.checked)} />
        </label>
        {timeBlocking ? (
          <div className="space-y-3">
            <DateTimePicker label="Heure de début" withTime value={start} onChange={chooseStart} placeholder="Sélectionner date et heure" />
            {error(errors.start)}
            <DateTimePicker label="Heure de fin" withTime value={end} onChange={chooseEnd} min={start} placeholder="Sélectionner date et heure" />
            {error(errors.end)}
            <label className="flex items-center gap-2 text-sm">
              <input type="checkbox" checked={allDay} onChange={(e) => tickAllDay(e.target.checked)} />
              Toute la journée
            </label>
          </div>
        ) : null}
      </section>
      <div className="grid grid-cols-2 gap-3">
        <label className="space-y-2 text-sm">
          <span className="font-medium">Statut *</span>
          <select aria-label="Statut *" className={`${inputClass} h-9`} value={status} onChange={(e) => setStatus(e.target.value as TaskStatus)}>
            {statuses.map((s) => <option key={s} value={s}>{statusLabels[s]}</option>)}
          </select>
        </label>
        <label className="space-y-2 text-sm">
          <span className="font-medium">Priorité *</span>
          <select aria-label="Priorité *" className={`${inputClass} h-9`} value={priority} onChange={(e) => setPriority(e.target.value as TaskPriority)}>
            {priorities.map((p) => <option key={p} value={p}>{priorityLabels[p]}</option>)}
          </select>
        </label>
      </div>
      <div className="space-y-2 text-sm">
        <span className="font-medium">Récurrence</span>
        {pattern ? (
          <div className="flex items-center gap-2">
            <Repeat className="h-4 w-4" aria-hidden="true" />
            <span data-recurrence-description>{patternText}</span>
            <Button fit variant="outline" onClick={() => setEditingPattern(true)}>Modifier</Button>
            <button type="button" aria-label="Supprimer la récurrence" className="p-1 hover:bg-accent" onClick={() => { setPattern(null); setPatternChanged(true); }}>
              <X className="h-4 w-4" />
            </button>
          </div>
        ) : (
          <Button fit variant="outline" onClick={() => setEditingPattern(true)}>Ajouter une récurrence</Button>
        )}
      </div>
      <GitLinkEditor value={githubUrl.trim() || null} onChange={(url) => setGithubUrl(url ?? "")} />
      <div className="space-y-2">
        <span className="text-sm font-medium">Tags</span>
        <TagInput selectedTagIds={tagIds} onChange={setTagIds} placeholder="Ajouter des tags..." />
      </div>
      {/* The form's own buttons stay in sight at the foot of the scrolling dialog. */}
      <div data-form-footer className="sticky -bottom-6 z-10 -mx-6 -mb-6 flex justify-end gap-2 border-t bg-background px-6 py-4">
        {onCancel ? <Button fit variant="outline" onClick={onCancel}>Annuler</Button> : null}
        <Button fit type="submit" disabled={saving}>{saving ? "Enregistrement..." : task ? "Mettre à jour" : "Créer la tâche"}</Button>
      </div>
      <RecurrenceDialog
        open={editingPattern}
        onClose={() => setEditingPattern(false)}
        initialPattern={pattern}
        onSave={(p) => { setPattern(p); setPatternChanged(true); }}
      />
    </form>
  );
}
