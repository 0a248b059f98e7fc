// Typed wrappers of the core's linked Git items (recognition, metadata and its cache).
import { invoke } from "@/lib/bridge";

export interface GitPerson {
  username: string;
  avatarUrl: string;
}
export interface GitLabel {
  name: string;
  color?: string;
}
export interface GitMetadata {
  url: string;
  /** The item's address rebuilt by the core from the recognised parts: the only one a page opens. */
  link: string;
  platform: "github" | "gitlab";
  resourceType: "issue" | "pull_request" | "merge_request";
  title: string;
  status: string;
  state: string;
  labels: GitLabel[];
  author: GitPerson | null;
  assignees: GitPerson[];
  createdAt: string;
  updatedAt: string;
  metadata: Record<string, unknown>;
}
export interface GitPreview {
  state: "loaded" | "invalid" | "failed" | "unavailable" | "error";
  metadata: GitMetadata | null;
  link: string | null;
  cached: boolean;
  stale: boolean;
  reason: "rate_limited" | "refused" | "offline" | null;
}
export interface GitRecognition {
  valid: boolean;
  platform?: string;
  resourceType?: string;
  link?: string;
}

const states = new Set(["loaded", "invalid", "failed", "unavailable", "error"]);

function checkedPreview(value: unknown): GitPreview {
  const v = value as Partial<GitPreview> | null;
  if (!v || typeof v !== "object" || !states.has(String(v.state))) throw new Error("Failed to load metadata");
  if (v.state === "loaded" && (!v.metadata || typeof v.metadata.title !== "string")) throw new Error("Failed to load metadata");
  return v as GitPreview;
}

export const gitLinks = {
  isValidGitUrl: async (url: string) => {
    const r = await invoke<GitRecognition>("plugin:gitLinks|isValidGitUrl", { url });
    return r?.valid === true;
  },
  preview: async (url: string) => checkedPreview(await invoke<unknown>("plugin:gitLinks|preview", { url })),
};
