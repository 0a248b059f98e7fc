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

/** The failure toasts shared by the three AI helpers. */
export function toastAiFailure(error: unknown, failureTitle: string): void {
  const code = error instanceof BridgeError ? error.code : "";
  const message = error instanceof Error ? error.message : "";
  if (code === "rate_limited") toast.error(message || "Rate limit exceeded", { description: "You have reached the API request limit. Please try again later." });
  else if (code === "unauthorized") toast.error("Not authenticated", { description: "Please log in to use AI features." });
  else toast.error(failureTitle, { description: message || "Please try again." });
}
