// "Extraire les tâches" on a note: the AI finds the actions in the note's text, and the review
// dialog turns the chosen ones into tasks.
import { ListTodo } from "lucide-react";
import { useState } from "react";

import { Spinner } from "@/ui/spinner";
import { toast } from "@/ui/toaster";

import type { GeneratedTask } from "../../planning/task-ai/task-ai-bridge";
import { TaskPreviewDialog } from "../../planning/task-ai/task-preview-dialog";
import { noteAi, toastNoteAiFailure } from "./note-ai-bridge";

export function ExtractTasksButton({ noteId }: { noteId: string }) {
  const [busy, setBusy] = useState(false);
  const [tasks, setTasks] = useState<GeneratedTask[]>([]);
  const [reviewing, setReviewing] = useState(false);

  const extract = async () => {
    setBusy(true);
    try {
      const out = await noteAi.extractTasks(noteId);
      if (out.tasks.length === 0) {
        toast.info("Aucune tâche identifiée dans le texte");
      } else {
        setTasks(out.tasks);
        setReviewing(true);
      }
    } catch (error) {
      toastNoteAiFailure(error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <button type="button" title="Identifier les actions à faire" disabled={busy} onClick={extract}
        className="inline-flex items-center gap-1 px-2 py-1 text-sm hover:bg-accent disabled:opacity-50">
        {busy ? <Spinner /> : <ListTodo className="h-4 w-4" aria-hidden="true" />}
        {busy ? "Génération..." : "Extraire les tâches"}
      </button>
      <TaskPreviewDialog tasks={tasks} open={reviewing} onOpenChange={setReviewing}
        onSaved={() => {
          toast.success("Tâches créées avec succès");
          setTasks([]);
        }} />
    </>
  );
}
