// Typed wrappers of the core's note AI commands, with their answers checked at the edge, and the
// failure toasts of the notes page's AI menu.
import { BridgeError, invoke } from "@/lib/bridge";
import { expectObject, isObject } from "@/lib/check";
import { toast } from "@/ui/toaster";

import { toastAiError, type GeneratedTask } from "../../planning/task-ai/task-ai-bridge";

export type NoteCommandId = "summarize" | "expand" | "rephrase" | "fix-grammar" | "translate" | "extract-tasks";

export interface NoteCommandResult {
  result: unknown;
  fromCache: boolean;
  tokensUsed: number;
}

export interface ExtractedTasks {
  tasks: GeneratedTask[];
  sourceTitle: string;
  fromCache: boolean;
  tokensUsed: number;
}

function generatedTask(value: unknown): GeneratedTask | null {
  if (!isObject(value) || typeof value.title !== "string") return null;
  return {
    title: value.title,
    description: typeof value.description === "string" ? value.description : "",
    priority: typeof value.priority === "string" ? value.priority : "medium",
    estimated_hours: typeof value.estimated_hours === "number" ? value.estimated_hours : 0,
    tags: Array.isArray(value.tags) ? value.tags.filter((t): t is string => typeof t === "string") : [],
  };
}

export const noteAi = {
  run: async (command: NoteCommandId, text: string, noteTitle?: string): Promise<NoteCommandResult> => {
    const r = expectObject(await invoke<unknown>("plugin:noteAi|run", { command, text, context: text, noteTitle }), "noteAi.run");
    return { result: r.result, fromCache: r.fromCache === true, tokensUsed: typeof r.tokensUsed === "number" ? r.tokensUsed : 0 };
  },
  extractTasks: async (noteId: string): Promise<ExtractedTasks> =>
    extracted(expectObject(await invoke<unknown>("plugin:noteAi|extractTasks", { noteId }), "noteAi.extractTasks")),
  /** The same on the editor's text; `sourceTitle` is the title the note had when the editor opened it. */
  extractTasksFromText: async (text: string, noteTitle: string, sourceTitle: string): Promise<ExtractedTasks> =>
    extracted(
      expectObject(await invoke<unknown>("plugin:noteAi|extractTasksFromText", { text, noteTitle, sourceTitle }), "noteAi.extractTasksFromText"),
    ),
};

function extracted(r: Record<string, unknown>): ExtractedTasks {
  const tasks = Array.isArray(r.tasks) ? r.tasks.map(generatedTask).filter((t): t is GeneratedTask => t !== null) : [];
  return {
    tasks,
    sourceTitle: typeof r.sourceTitle === "string" ? r.sourceTitle : "",
    fromCache: r.fromCache === true,
    tokensUsed: typeof r.tokensUsed === "number" ? r.tokensUsed : 0,
  };
}

/** The failure toasts of a note AI command ("Aucun texte à traiter" for an empty note). */
export function toastNoteAiFailure(error: unknown): void {
  if (error instanceof BridgeError && error.code === "empty_text") {
    toast.error("Aucun texte à traiter");
    return;
  }
  toastAiError(error, {
    rateLimited: { title: "Limite de requêtes atteinte", description: "Vous avez dépassé la limite de requêtes API. Veuillez patienter quelques instants." },
    unauthorized: { title: "Clé API invalide", description: "Veuillez vérifier votre clé OpenAI dans les paramètres du profil." },
    failed: { title: "Erreur de commande IA", description: "Impossible d'exécuter la commande." },
    other: { title: "Erreur", description: "Impossible d'exécuter la commande IA" },
  });
}
