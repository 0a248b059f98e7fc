// One task at full length, with its edit and delete views in the same dialog.
import { useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { useOpening } from "@/ui/use-opening";
import { toast } from "@/ui/toaster";
import { CommentThread } from "@/sharing/comment-thread";
import { ShareDialog } from "@/sharing/share-dialog";

import { GitHubLinkPreview } from "../git-links/github-link-preview";
import { useRecurrenceWords } from "../recurrence/use-recurrence-words";
import { taskOperations, type Task } from "../use-task-store";
import { deleteQuestion } from "./delete-task-dialog";
import { PriorityBadge, StatusBadge, TaskTagBadges } from "./task-badges";
import { TaskForm } from "./task-form";
import { formatLongDate, formatLongDateTime } from "./task-presentation";

export interface TaskDetailDialogProps {
  task: Task;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onTaskUpdated?: () => void;
}

type View = "details" | "edit" | "delete";

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="space-y-1">
      <h3 className="text-sm font-semibold">{title}</h3>
      {children}
    </section>
  );
}

export function TaskDetailDialog({ task, open, onOpenChange, onTaskUpdated }: TaskDetailDialogProps) {
  const [view, setView] = useState<View>("details");
  const [deleting, setDeleting] = useState(false);
  const [sharing, setSharing] = useState(false);
  const rule = useRecurrenceWords(typeof task.recurrence_rule === "string" ? task.recurrence_rule : null);

  // Each opening shows the details first.
  useOpening(open, null, () => setView("details"));

  const remove = async () => {
    setDeleting(true);
    try {
      await taskOperations.deleteTask(task.id);
      toast.success("Tâche supprimée");
      onOpenChange(false);
      onTaskUpdated?.();
    } catch {
      toast.error("Échec de la suppression");
    } finally {
      setDeleting(false);
    }
  };

  const status = task.status ?? "todo";
  const priority = task.priority ?? "medium";
  let body: React.ReactNode;
  if (view === "edit") {
    body = (
      <TaskForm
        task={task}
        onCancel={() => setView("details")}
        onSuccess={() => {
          toast.success("Tâche mise à jour");
          setView("details");
          onTaskUpdated?.();
        }}
      />
    );
  } else if (view === "delete") {
    body = (
      <>
        <p className="text-sm">{deleteQuestion}</p>
        <DialogFooter>
          <Button fit variant="outline" onClick={() => setView("details")}>Annuler</Button>
          <Button fit className="bg-red-600 text-white" disabled={deleting} onClick={remove}>{deleting ? "Suppression..." : "Supprimer"}</Button>
        </DialogFooter>
      </>
    );
  } else {
    body = (
      <div className="space-y-4 text-sm">
        <div className="flex flex-wrap gap-2">
          <StatusBadge status={status} />
          <PriorityBadge priority={priority} prefix="Priorité " />
          {task.ai_generated ? <span className="px-2 py-0.5 text-xs">✨ Générée par IA</span> : null}
        </div>
        {task.description ? (
          <Section title="Description">
            <p className="whitespace-pre-wrap">{task.description}</p>
          </Section>
        ) : null}
        {task.due_date || (task.start_time && task.end_time) || task.all_day ? (
          <Section title="Planification">
            {task.due_date ? <p>Date d'échéance: {formatLongDate(task.due_date)}</p> : null}
            {task.start_time && task.end_time ? (
              <>
                <p>Début: {formatLongDateTime(task.start_time)}</p>
                <p>Fin: {formatLongDateTime(task.end_time)}</p>
              </>
            ) : null}
            {task.all_day ? <span className="border px-2 py-0.5 text-xs">Toute la journée</span> : null}
          </Section>
        ) : null}
        {rule ? (
          <Section title="Récurrence">
            <p data-recurrence-description>{rule}</p>
          </Section>
        ) : null}
        <Section title="Tags">
          <div className="flex flex-wrap gap-1">
            <TaskTagBadges taskId={task.id} />
          </div>
        </Section>
        {typeof task.github_url === "string" && task.github_url ? (
          <Section title="Lien GitHub/GitLab">
            <GitHubLinkPreview url={task.github_url} />
          </Section>
        ) : null}
        <div className="space-y-1 text-xs text-muted-foreground">
          <p>Créée le {formatLongDateTime(task.created_at)}</p>
          <p>Modifiée le {formatLongDateTime(task.updated_at)}</p>
          {task.completed_at ? <p>Terminée le {formatLongDateTime(task.completed_at)}</p> : null}
        </div>
        <CommentThread resourceType="task" resourceId={task.id} />
        <DialogFooter>
          <Button fit variant="outline" className="text-red-600" onClick={() => setView("delete")}>Supprimer</Button>
          <Button fit variant="outline" onClick={() => setSharing(true)}>Partager</Button>
          <Button fit variant="outline" onClick={() => onOpenChange(false)}>Fermer</Button>
          <Button fit onClick={() => setView("edit")}>Modifier</Button>
        </DialogFooter>
      </div>
    );
  }

  const title = view === "edit" ? "Modifier la tâche" : view === "delete" ? "Supprimer la tâche" : task.title;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title={title} className="max-w-2xl">{body}</DialogContent>
      {sharing ? <ShareDialog open onOpenChange={setSharing} resourceType="task" resourceId={task.id} resourceTitle={task.title} /> : null}
    </Dialog>
  );
}
