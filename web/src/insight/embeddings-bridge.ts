// Typed wrappers of the core's embeddings commands, with their answers checked at the edge.
// The core asks the web deployment; the page only shows what comes back.
import { useEffect, useState } from "react";

import { invoke, listen } from "@/lib/bridge";
import { expectObject, isObject, type Obj } from "@/lib/check";

export interface EmbeddingStats {
  totalNotes: number;
  notesWithEmbeddings: number;
  notesWithoutEmbeddings: number;
  totalTasks: number;
  tasksWithEmbeddings: number;
  tasksWithoutEmbeddings: number;
  pendingQueue: number;
}

export interface EmbeddingsState {
  stats: EmbeddingStats | null;
  loading: boolean;
  processing: boolean;
  generating: boolean;
  error: string | null;
}

export type NoticeType = "success" | "error" | "info";
export interface Notice {
  type: NoticeType;
  message: string;
}

export type ResourceFilter = "both" | "note" | "task";
export type MatchTone = "green" | "blue" | "yellow" | "grey";

export interface SearchMatch {
  id: string;
  title: string;
  similarity: number;
  resourceType: "note" | "task";
  percent: number;
  label: string;
  tone: MatchTone;
  content?: string;
  description?: string;
  tags: string[];
}

export interface SearchResult {
  notes: SearchMatch[];
  tasks: SearchMatch[];
  all: SearchMatch[];
  totalResults: number;
  cached: boolean;
  tokensUsed: number;
}

export type GenerationStatus = "running" | "succeeded" | "failed" | "stopped";
export interface GenerationReport {
  status: GenerationStatus;
  notice: Notice | null;
}

const statFields = [
  "totalNotes",
  "notesWithEmbeddings",
  "notesWithoutEmbeddings",
  "totalTasks",
  "tasksWithEmbeddings",
  "tasksWithoutEmbeddings",
  "pendingQueue",
] as const;

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function statsOf(value: unknown): EmbeddingStats | null {
  if (!isObject(value)) return null;
  const stats = {} as EmbeddingStats;
  for (const field of statFields) stats[field] = count(value[field]);
  return stats;
}

function stateOf(value: unknown): EmbeddingsState | null {
  if (!isObject(value)) return null;
  return {
    stats: statsOf(value.stats),
    loading: value.loading === true,
    processing: value.processing === true,
    generating: value.generating === true,
    error: typeof value.error === "string" ? value.error : null,
  };
}

function noticeOf(value: unknown): Notice | null {
  if (!isObject(value) || typeof value.message !== "string") return null;
  const type = value.type === "success" || value.type === "error" ? value.type : "info";
  return { type, message: value.message };
}

function noticesOf(reply: Obj): Notice[] {
  return Array.isArray(reply.notices) ? reply.notices.map(noticeOf).filter((n): n is Notice => n !== null) : [];
}

const tones: readonly string[] = ["green", "blue", "yellow", "grey"];

function matchOf(value: unknown, resourceType: "note" | "task"): SearchMatch | null {
  if (!isObject(value) || typeof value.id !== "string") return null;
  return {
    id: value.id,
    title: typeof value.title === "string" ? value.title : "",
    similarity: count(value.similarity),
    resourceType: value.resourceType === "note" || value.resourceType === "task" ? value.resourceType : resourceType,
    percent: count(value.percent),
    label: typeof value.label === "string" ? value.label : "",
    tone: typeof value.tone === "string" && tones.includes(value.tone) ? (value.tone as MatchTone) : "grey",
    content: typeof value.content === "string" ? value.content : undefined,
    description: typeof value.description === "string" ? value.description : undefined,
    tags: Array.isArray(value.tags) ? value.tags.filter((t): t is string => typeof t === "string") : [],
  };
}

function matchesOf(value: unknown, resourceType: "note" | "task"): SearchMatch[] {
  return Array.isArray(value) ? value.map((v) => matchOf(v, resourceType)).filter((m): m is SearchMatch => m !== null) : [];
}

export const embeddings = {
  async stats(): Promise<EmbeddingStats> {
    const stats = statsOf(await invoke("plugin:embeddings|stats"));
    if (!stats) throw new Error("Erreur lors du chargement des statistiques");
    return stats;
  },
  async queueAll(): Promise<Notice[]> {
    return noticesOf(expectObject(await invoke("plugin:embeddings|queueAll"), "queueAll"));
  },
  async process(): Promise<Notice[]> {
    return noticesOf(expectObject(await invoke("plugin:embeddings|process"), "process"));
  },
  async generateAll(): Promise<void> {
    await invoke("plugin:embeddings|generateAll");
  },
  async stopGenerateAll(options: { keepalive?: boolean } = {}): Promise<void> {
    await invoke("plugin:embeddings|stopGenerateAll", {}, options);
  },
  async startProcessor(): Promise<number> {
    const reply = expectObject(await invoke("plugin:embeddings|startProcessor"), "startProcessor");
    return count(reply.id);
  },
  async stopProcessor(id: number, options: { keepalive?: boolean } = {}): Promise<void> {
    await invoke("plugin:embeddings|stopProcessor", { id }, options);
  },
  async pending(): Promise<number> {
    return count(expectObject(await invoke("plugin:embeddings|pending"), "pending").pending);
  },
  async search(query: string, resourceType: ResourceFilter, threshold: number): Promise<SearchResult> {
    const reply = expectObject(await invoke("plugin:embeddings|search", { query, resourceType, threshold }), "search");
    const notes = matchesOf(reply.notes, "note");
    const tasks = matchesOf(reply.tasks, "task");
    return {
      notes,
      tasks,
      all: Array.isArray(reply.all) ? reply.all.map((v) => matchOf(v, "note")).filter((m): m is SearchMatch => m !== null) : [],
      totalResults: count(reply.totalResults),
      cached: reply.cached === true,
      tokensUsed: count(reply.tokensUsed),
    };
  },
};

/** The core's embeddings state, kept current by its "embeddings:state" event. */
export function useEmbeddingsState(): EmbeddingsState | null {
  const [state, setState] = useState<EmbeddingsState | null>(null);
  useEffect(() => {
    let stop: (() => void) | undefined;
    let cancelled = false;
    const set = (value: unknown) => {
      const next = stateOf(value);
      if (next && !cancelled) setState(next);
    };
    // The state is read once the subscription stands, so no change falls between the two.
    listen<unknown>("embeddings:state", set)
      .then((s) => (cancelled ? s() : (stop = s)))
      .catch((error: unknown) => console.error("[Embeddings] cannot listen to the core:", error))
      .then(() => invoke<unknown>("plugin:embeddings|state"))
      .then(set, () => undefined);
    return () => {
      cancelled = true;
      stop?.();
    };
  }, []);
  return state;
}

/** Calls `onReport` for each step the core's "generate all" loop reports. */
export function useGenerationReports(onReport: (report: GenerationReport) => void): void {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let cancelled = false;
    listen<unknown>("embeddings:generateAll", (payload) => {
      if (!isObject(payload) || cancelled) return;
      const status = payload.status;
      if (status !== "running" && status !== "succeeded" && status !== "failed" && status !== "stopped") return;
      onReport({ status, notice: noticeOf(payload.notice) });
    })
      .then((s) => (cancelled ? s() : (stop = s)))
      .catch((error: unknown) => console.error("[Embeddings] cannot listen to the core:", error));
    return () => {
      cancelled = true;
      stop?.();
    };
  }, [onReport]);
}
