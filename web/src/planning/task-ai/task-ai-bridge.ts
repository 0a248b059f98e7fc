// Typed wrappers of the core's task AI helpers, and the toasts every one of them shares.
import { BridgeError, invoke } from "@/lib/bridge";
import { toast } from "@/ui/toaster";

export interface Usage {
  fromCache: boolean;
  tokensUsed: number;
  estimatedCost: number;
}
export type PromptCategory = "implementation" | "testing" | "documentation" | "optimization";
export interface PromptSuggestion {
  title: string;
  prompt: string;
  category: PromptCategory | string;
}
export interface PrioritizedTask {
  id: string;
  suggested_priority: "low" | "medium" | "high";
  order: number;
  explanation: string;
}

/** A task an AI command proposed, awaiting the user's review; `estimated_hours` is shown, never stored. */
export interface GeneratedTask {
  title: string;
  description: string;
  priority: string;
  estimated_hours: number;
  tags: string[];
}

export const taskAi = {
  suggestPrompts: (taskId: string) => invoke<Usage & { prompts: PromptSuggestion[] }>("plugin:taskAi|suggestPrompts", { taskId }),
  savePrompts: (taskId: string, prompts: PromptSuggestion[]) => invoke<string[]>("plugin:taskAi|savePrompts", { taskId, prompts }),
  generateSubtasks: (taskId: string) =>
    invoke<Usage & { created: number; ids: string[]; inFolder: boolean }>("plugin:taskAi|generateSubtasks", { taskId }),
  prioritize: () =>
    invoke<Usage & { prioritized_tasks: PrioritizedTask[]; overall_strategy: string; analyzed: number }>("plugin:taskAi|prioritize"),
  applyPriorities: (changes: { id: string; priority: string }[]) => invoke<number>("plugin:taskAi|applyPriorities", { changes }),
};

/** "{n} thing • {tokens} tokens • ~€{cost}", or just the count for a cached answer. */
export function usageLine(what: string, usage: Usage): string {
  return usage.fromCache ? what : `${what} • ${usage.tokensUsed} tokens • ~€${usage.estimatedCost.toFixed(3)}`;
}

export interface ToastText {
  title: string;
  description: string;
}

/**
 * The texts of an AI call's failure toasts. The core's message, when it has one, replaces the
 * title of a rate limit and the description of the other failures.
 */
export interface AiFailureTexts {
  rateLimited: ToastText;
  unauthorized: ToastText;
  /** The endpoint refused the call ("ai_failed"); also any other failure when `other` is absent. */
  failed: ToastText;
  other?: ToastText;
}

/** Shows the failure toast of an AI call, chosen by the failure's code. */
export function toastAiError(error: unknown, texts: AiFailureTexts): void {
  const code = error instanceof BridgeError ? error.code : "";
  const message = error instanceof Error ? error.message : "";
  if (code === "rate_limited") toast.error(message || texts.rateLimited.title, { description: texts.rateLimited.description });
  else if (code === "unauthorized") toast.error(texts.unauthorized.title, { description: texts.unauthorized.description });
  else {
    const t = code === "ai_failed" || !texts.other ? texts.failed : texts.other;
    toast.error(t.title, { description: message || t.description });
  }
}

/** The failure toasts shared by the three AI helpers. */
export function toastAiFailure(error: unknown, failureTitle: string): void {
  toastAiError(error, {
    rateLimited: { title: "Rate limit exceeded", description: "You have reached the API request limit. Please try again later." },
    unauthorized: { title: "Not authenticated", description: "Please log in to use AI features." },
    failed: { title: failureTitle, description: "Please try again." },
  });
}
