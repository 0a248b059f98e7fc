// The application updates as the profile's updates card sees them: the current version, a check,
// and a download-and-install with progress. Only the desktop offers them; the shell's updater
// commands may also answer that this build cannot update itself, which the card shows as
// "unavailable". Everything the card knows of the updater goes through this file.
import { BridgeError, invoke, isDesktop, listen } from "@/lib/bridge";
import { isObject } from "@/lib/check";

export interface FoundUpdate {
  version: string;
  releaseDate: string | null;
  releaseNotes: string | null;
  /** What the updater needs to download this update. */
  handle: unknown;
}

export interface Progress {
  percent: number;
  transferred: number;
  total: number;
}

export const updatesAvailable = (): boolean => isDesktop();

/** True when the failure says this build has no updater (rather than a failed check). */
export function isUnavailable(error: unknown): boolean {
  return error instanceof BridgeError && (error.code === "unsupported" || error.code === "updater");
}

export async function currentVersion(): Promise<string | null> {
  try {
    const v = await invoke<unknown>("plugin:app|version");
    return typeof v === "string" && v !== "" ? v : null;
  } catch {
    return null;
  }
}

const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export async function checkForUpdate(): Promise<FoundUpdate | null> {
  const answer = await invoke<unknown>("plugin:updater|check");
  if (!isObject(answer) || answer.available === false) return null;
  const version = text(answer.version);
  if (!version) return null;
  return {
    version,
    releaseDate: text(answer.releaseDate) ?? text(answer.date),
    releaseNotes: text(answer.releaseNotes) ?? text(answer.body),
    handle: answer.rid ?? answer,
  };
}

export async function downloadAndInstall(update: FoundUpdate, onProgress: (p: Progress) => void): Promise<void> {
  const stop = await listen<unknown>("updater:progress", (p) => {
    if (!isObject(p)) return;
    const transferred = typeof p.transferred === "number" ? p.transferred : 0;
    const total = typeof p.total === "number" ? p.total : 0;
    const percent = typeof p.percent === "number" ? p.percent : total > 0 ? (transferred * 100) / total : 0;
    onProgress({ percent, transferred, total });
  });
  try {
    await invoke("plugin:updater|download_and_install", { rid: update.handle });
  } finally {
    stop();
  }
}
