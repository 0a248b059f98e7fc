// One task in the grid: its summary, its menus and the dialogs they open.
import { Loader2, MoreVertical, Settings2 } from "lucide-react";
import { memo, useState } from "react";

import { Menu, MenuContent, MenuItem, MenuLabel, MenuSeparator, MenuTrigger } from "@/ui/menu";
import { Dialog, DialogContent } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { ShareDialog } from "@/sharing/share-dialog";

import { TimeBlockForm } from "../../calendar/time-block-form";
import { GitHubLinkPreview } from "../git-links/github-link-preview";
import { FolderSelectorDialog } from "../../notes/folders/folder-selector-dialog";
import { ReminderPanel } from "../reminders/reminder-panel";
import { PromptSuggestionsDialog } from "../task-ai/prompt-suggestions-dialog";
import { taskAi, toastAiFailure, usageLine, type PromptSuggestion } from "../task-ai/task-ai-bridge";
import { pomodoroOperations } from "../use-pomodoro-store";
import { taskOperations, type Task, type TaskStatus } from "../use-task-store";
import { DeleteTaskDialog } from "./delete-task-dialog";
import { FolderBadges, PriorityBadge, TaskTagBadges } from "./task-badges";
import { TaskDetailDialog } from "./task-detail-dialog";
import { TaskForm } from "./task-form";
import { formatShortDate, statuses, statusLabels } from "./task-presentation";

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
    <article data-task-card={task.title} data-task-id={task.id} tabIndex={0} className={`flex h-full flex-col gap-2 overflow-hidden border p-4 ${done ? "bg-green-50 opacity-60 dark:bg-green-950" : "bg-card"}`}>
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <button type="button" onClick={() => setOpen("details")} className={`block max-w-full truncate text-left font-semibold hover:underline ${done ? "line-through" : ""}`}>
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
      {task.description ? <p className="line-clamp-3 text-sm text-muted-foreground">{task.description}</p> : null}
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
