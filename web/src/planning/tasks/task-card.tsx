// One task in the grid: its summary (sized to its content: title, description, due date,
// recurrence, booked time blocks), its menus and the dialogs they open.
import { CalendarClock, CalendarDays, Loader2, MoreVertical, Repeat, Settings2 } from "lucide-react";
import { memo, useMemo, useState } from "react";

import { Menu, MenuContent, MenuItem, MenuLabel, MenuSeparator, MenuTrigger } from "@/ui/menu";
import { Dialog, DialogContent } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { ShareDialog } from "@/sharing/share-dialog";

import { TimeBlockForm } from "../../calendar/time-block-form";
import { useTimeBlockStore, type TimeBlock } from "../../calendar/use-time-block-store";
import { GitHubLinkPreview } from "../git-links/github-link-preview";
import { FolderSelectorDialog } from "../../notes/folders/folder-selector-dialog";
import { useRecurrenceWords } from "../recurrence/use-recurrence-words";
import { ReminderPanel } from "../reminders/reminder-panel";
import { PromptSuggestionsDialog } from "../task-ai/prompt-suggestions-dialog";
import { taskAi, toastAiFailure, usageLine, type PromptSuggestion } from "../task-ai/task-ai-bridge";
import { pomodoroOperations } from "../use-pomodoro-store";
import { taskOperations, type Task, type TaskStatus } from "../use-task-store";
import { DeleteTaskDialog } from "./delete-task-dialog";
import { FolderBadges, PriorityBadge, TaskTagBadges } from "./task-badges";
import { TaskDetailDialog } from "./task-detail-dialog";
import { TaskForm } from "./task-form";
import { formatLongDate, formatShortDate, statuses, statusLabels } from "./task-presentation";

type Open = null | "details" | "edit" | "delete" | "folders" | "prompts" | "share" | "block";

// The time-block form for this task, from now for one hour.
function BlockTimeForTask({ taskId, onClose }: { taskId: string; onClose: () => void }) {
  const [period] = useState(() => {
    const start = new Date();
    return { start, end: new Date(start.getTime() + 3_600_000) };
  });
  return (
    <TimeBlockForm
      open
      onClose={onClose}
      defaultStart={period.start}
      defaultEnd={period.end}
      defaultTaskId={taskId}
      onSuccess={() => toast.success("Temps bloqué pour cette tâche")}
    />
  );
}

const blockDay = new Intl.DateTimeFormat("fr-FR", { weekday: "short", day: "numeric", month: "short" });
const blockTime = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit" });
const sameDay = (a: Date, b: Date) => a.toDateString() === b.toDateString();

/** "lun. 4 mars, 09:00 – 10:00", or both days when the block spans midnight. */
export function blockPeriod(block: Pick<TimeBlock, "start_time" | "end_time">): string {
  const start = new Date(block.start_time);
  const end = new Date(block.end_time);
  const to = sameDay(start, end) ? blockTime.format(end) : `${blockDay.format(end)}, ${blockTime.format(end)}`;
  return `${blockDay.format(start)}, ${blockTime.format(start)} – ${to}`;
}

// The time blocks booked for one task, in time order. The time-block list is small and mirrored.
function BookedBlocks({ taskId }: { taskId: string }) {
  const all = useTimeBlockStore((s) => s.list);
  const blocks = useMemo(
    () => all.filter((b) => b.task_id === taskId && !b.deleted_at).sort((a, b) => Date.parse(a.start_time) - Date.parse(b.start_time)),
    [all, taskId],
  );
  if (blocks.length === 0) return null;
  return (
    <section data-task-blocks className="space-y-1">
      <h4 className="flex items-center gap-1 text-xs font-semibold">
        <CalendarClock className="h-3 w-3" aria-hidden="true" />
        Blocs de temps planifiés
      </h4>
      <ul className="space-y-0.5 text-xs text-muted-foreground">
        {blocks.map((b) => (
          <li key={b.id} data-time-block={b.title}>
            {blockPeriod(b)}
            {b.title ? ` · ${b.title}` : ""}
          </li>
        ))}
      </ul>
    </section>
  );
}

export const TaskCard = memo(function TaskCard({ task }: { task: Task }) {
  const [open, setOpen] = useState<Open>(null);
  const status = task.status ?? "todo";
  const done = status === "done";
  const prompts = Array.isArray(task.ai_prompts) ? task.ai_prompts.length : 0;
  const close = (o: boolean) => !o && setOpen(null);
  const [suggesting, setSuggesting] = useState(false);
  const [splitting, setSplitting] = useState(false);
  const [suggestions, setSuggestions] = useState<PromptSuggestion[]>([]);
  const [showReminders, setShowReminders] = useState(false);
  const repeats = useRecurrenceWords(typeof task.recurrence_rule === "string" ? task.recurrence_rule : null);

  const startPomodoro = () => {
    pomodoroOperations.startWork(task.id).then(
      () => toast.success("Pomodoro démarré", { description: `Timer démarré pour "${task.title}"` }),
      (e: unknown) => toast.error(e instanceof Error ? e.message : String(e)),
    );
  };

  const suggestPrompts = async () => {
    if (suggesting) return;
    setSuggesting(true);
    try {
      const r = await taskAi.suggestPrompts(task.id);
      setSuggestions(r.prompts);
      setOpen("prompts");
      const n = r.prompts.length;
      if (r.fromCache) toast.success("Prompts generated from cache", { description: `Generated ${n} prompts (cached response)` });
      else toast.success("Prompts generated successfully", { description: usageLine(`Generated ${n} prompts`, r) });
    } catch (error) {
      toastAiFailure(error, "Failed to suggest prompts");
    } finally {
      setSuggesting(false);
    }
  };
  const savePrompts = (chosen: PromptSuggestion[]) => {
    taskAi.savePrompts(task.id, chosen).then(
      () => toast.success("Prompts saved to task"),
      () => toast.error("Failed to save prompts"),
    );
  };
  const splitTask = async () => {
    if (splitting || done) return;
    setSplitting(true);
    try {
      const r = await taskAi.generateSubtasks(task.id);
      const what = `Created ${r.created} subtasks${r.inFolder ? " in parent folder" : ""}`;
      if (r.fromCache) toast.success("Subtasks generated from cache", { description: what });
      else toast.success("Subtasks generated successfully", { description: usageLine(what, r) });
    } catch (error) {
      toastAiFailure(error, "Failed to generate subtasks");
    } finally {
      setSplitting(false);
    }
  };

  const changeStatus = (next: TaskStatus) => {
    taskOperations.updateTask(task.id, { status: next }).catch((e: unknown) => toast.error(e instanceof Error ? e.message : String(e)));
  };

  return (
    <article data-task-card={task.title} data-task-id={task.id} tabIndex={0} className={`flex h-full flex-col gap-2 border p-4 ${done ? "bg-green-50 opacity-60 dark:bg-green-950" : "bg-card"}`}>
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <button type="button" onClick={() => setOpen("details")} className={`block max-w-full text-left font-semibold [overflow-wrap:anywhere] hover:underline ${done ? "line-through" : ""}`}>
            {task.title}
          </button>
          <p className="text-xs text-muted-foreground">{formatShortDate(task.updated_at)}</p>
        </div>
        <Menu>
          <MenuTrigger aria-label="Actions" className="p-1 hover:bg-accent">
            <MoreVertical className="h-4 w-4" />
          </MenuTrigger>
          <MenuContent>
            <MenuItem onSelect={() => setOpen("details")}>Voir les détails</MenuItem>
            <MenuItem onSelect={() => setOpen("edit")}>Modifier</MenuItem>
            <MenuItem className="text-red-600" onSelect={() => setOpen("delete")}>Supprimer</MenuItem>
          </MenuContent>
        </Menu>
      </div>
      {task.description ? <p className="line-clamp-3 text-sm text-muted-foreground [overflow-wrap:anywhere]">{task.description}</p> : null}
      {task.due_date ? (
        <p data-task-due className="flex items-center gap-1 text-xs">
          <CalendarDays className="h-3 w-3" aria-hidden="true" />
          Échéance : {formatLongDate(task.due_date)}
        </p>
      ) : null}
      {repeats ? (
        <p data-task-recurrence className="flex items-center gap-1 text-xs">
          <Repeat className="h-3 w-3" aria-hidden="true" />
          {repeats}
        </p>
      ) : null}
      <BookedBlocks taskId={task.id} />
      {typeof task.github_url === "string" && task.github_url ? <GitHubLinkPreview url={task.github_url} /> : null}
      {prompts > 0 ? <p className="text-xs">{prompts} saved prompt{prompts > 1 ? "s" : ""}</p> : null}
      <div className="flex flex-wrap items-center gap-1">
        <Menu>
          <MenuTrigger className="inline-flex items-center gap-1 border px-2 py-1 text-xs hover:bg-accent">
            <Settings2 className="h-3 w-3" aria-hidden="true" />
            Actions
          </MenuTrigger>
          <MenuContent align="start">
            <MenuLabel>IA &amp; Productivité</MenuLabel>
            <MenuItem disabled={suggesting} onSelect={() => void suggestPrompts()}>
              {suggesting ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : null}
              Suggérer des prompts
            </MenuItem>
            <MenuItem disabled={splitting || done} onSelect={() => void splitTask()}>
              {splitting ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : null}
              Décomposer (Sous-tâches)
            </MenuItem>
            <MenuSeparator />
            <MenuLabel>Organisation</MenuLabel>
            <MenuItem onSelect={() => setOpen("folders")}>Organiser</MenuItem>
            <MenuItem onSelect={() => setShowReminders((v) => !v)}>{showReminders ? "Masquer rappels" : "Gérer rappels"}</MenuItem>
            <MenuItem onSelect={() => setOpen("block")}>Bloquer du temps</MenuItem>
            <MenuSeparator />
            <MenuItem onSelect={startPomodoro}>Démarrer Pomodoro</MenuItem>
            <MenuSeparator />
            <MenuItem onSelect={() => setOpen("share")}>Partager</MenuItem>
            <MenuItem onSelect={() => setOpen("details")}>Commentaires</MenuItem>
          </MenuContent>
        </Menu>
        <FolderBadges taskId={task.id} limit={3} />
      </div>
      {showReminders ? <ReminderPanel taskId={task.id} taskTitle={task.title} /> : null}
      <div className="mt-auto flex flex-wrap items-center gap-1">
        <select aria-label={`Statut de ${task.title}`} value={status} onChange={(e) => changeStatus(e.target.value as TaskStatus)} className="h-7 border bg-background px-1 text-xs">
          {statuses.map((s) => <option key={s} value={s}>{statusLabels[s]}</option>)}
        </select>
        <PriorityBadge priority={task.priority ?? "medium"} />
        <FolderBadges taskId={task.id} limit={2} />
        <TaskTagBadges taskId={task.id} limit={3} />
        {!task.synced ? <span className="px-2 py-0.5 text-xs text-orange-700">Non synchronisé</span> : null}
      </div>

      {open === "details" ? <TaskDetailDialog task={task} open onOpenChange={close} /> : null}
      {open === "edit" ? (
        <Dialog open onOpenChange={close}>
          <DialogContent title="Modifier la tâche" description="Mettez à jour les informations de votre tâche." className="max-w-2xl">
            <TaskForm task={task} onSuccess={() => setOpen(null)} onCancel={() => setOpen(null)} />
          </DialogContent>
        </Dialog>
      ) : null}
      <PromptSuggestionsDialog suggestions={suggestions} open={open === "prompts"} onOpenChange={close} onSave={savePrompts} />
      <DeleteTaskDialog taskId={task.id} open={open === "delete"} onOpenChange={close} />
      {open === "share" ? <ShareDialog open onOpenChange={close} resourceType="task" resourceId={task.id} resourceTitle={task.title} /> : null}
      {open === "block" ? <BlockTimeForTask taskId={task.id} onClose={() => setOpen(null)} /> : null}
      <FolderSelectorDialog
        open={open === "folders"}
        onOpenChange={close}
        entityId={task.id}
        entityType="task"
        onComplete={() => toast.success("Dossiers mis à jour")}
      />
    </article>
  );
});
