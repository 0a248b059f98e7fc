// The page side of application updates: typed wrappers of the desktop's updater commands, the
// progress conversion, and the automatic check of the signed-in layout. Outside the desktop
// window every operation answers that updates are unavailable, without asking anything.
import { invoke, isDesktop, listen } from "@/lib/bridge";
import { expectObject, isObject } from "@/lib/check";
import { toast } from "@/ui/toaster";

export { isDesktop };

/** A release found by a check; `rid` names it in the later commands. */
export interface UpdateHandle {
  rid: number;
  available: boolean;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string;
  rawJson: unknown;
}

export interface UpdateInfo {
  version: string;
  releaseDate: string | null;
  releaseNotes: string;
}

export interface UpdateCheckResult {
  available: boolean;
  update: UpdateHandle | null;
  info: UpdateInfo | null;
}

export interface DownloadProgress {
  percent: number;
  transferred: number;
  total: number;
  bytesPerSecond?: number;
}

export const NO_UPDATE_TEXT = "Aucune mise à jour disponible.";
export const UNSUPPORTED_TEXT = "Le module de mise à jour ne prend pas en charge cette opération.";
export const UPDATE_FOUND_TEXT = "Une nouvelle mise à jour est disponible.";

const none: UpdateCheckResult = { available: false, update: null, info: null };

function toHandle(value: unknown): UpdateHandle | null {
  if (value === null || value === undefined) return null;
  const o = expectObject(value, "plugin:updater|check");
  if (typeof o.rid !== "number" || typeof o.version !== "string") throw new Error("plugin:updater|check: malformed release");
  return {
    rid: o.rid,
    available: typeof o.available === "boolean" ? o.available : true,
    currentVersion: typeof o.currentVersion === "string" ? o.currentVersion : "",
    version: o.version,
    date: typeof o.date === "string" ? o.date : null,
    body: typeof o.body === "string" ? o.body : "",
    rawJson: o.rawJson ?? null,
  };
}

function toResult(update: UpdateHandle | null): UpdateCheckResult {
  if (!update) return none;
  return {
    available: update.available,
    update,
    info: { version: update.version, releaseDate: update.date, releaseNotes: update.body },
  };
}

/** The running version ("0.2.0"), or null outside the desktop or when the shell cannot say. */
export async function getCurrentVersion(): Promise<string | null> {
  if (!isDesktop()) return null;
  try {
    const version = await invoke<unknown>("plugin:app|version");
    return typeof version === "string" ? version : null;
  } catch (error) {
    console.warn("[Updater] Failed to read app version:", error);
    return null;
  }
}

/** Asks the update feed for a newer release. A failing check is raised to the caller. */
export async function checkForUpdates(): Promise<UpdateCheckResult> {
  if (!isDesktop()) return none;
  return toResult(toHandle(await invoke<unknown>("plugin:updater|check")));
}

/**
 * Turns the facility's events ("Started" with the length, one "Progress" per chunk, "Finished")
 * into running progress records.
 */
export function progressConverter(onProgress: (progress: DownloadProgress) => void, now: () => number = () => performance.now()) {
  let total: number | null = null;
  let transferred = 0;
  let startedAt: number | null = null;
  return (message: unknown) => {
    if (!isObject(message)) return;
    const data = isObject(message.data) ? message.data : {};
    if (message.event === "Started") {
      startedAt = now();
      transferred = 0;
      if (typeof data.contentLength === "number" && Number.isFinite(data.contentLength)) total = data.contentLength;
    } else if (message.event === "Progress" && typeof data.chunkLength === "number") {
      transferred += data.chunkLength;
    } else if (message.event === "Finished") {
      if (total === null) total = transferred;
    } else {
      return;
    }
    if (total === null || total <= 0) return;
    const percent = Math.min(100, Math.max(0, (transferred / total) * 100));
    const elapsed = startedAt === null ? 0 : (now() - startedAt) / 1000;
    const progress: DownloadProgress = { percent, transferred, total };
    if (elapsed > 0) progress.bytesPerSecond = transferred / elapsed;
    onProgress(progress);
  };
}

let channelCounter = 0;

/** Downloads the release, checks its signature and installs it; progress goes to `onProgress`. */
export async function downloadAndInstall(update: UpdateHandle | null, onProgress?: (progress: DownloadProgress) => void): Promise<void> {
  if (!update) throw new Error(NO_UPDATE_TEXT);
  if (!isDesktop()) throw new Error(UNSUPPORTED_TEXT);
  const channel = `updater:progress:${Date.now()}-${++channelCounter}`;
  const stop = onProgress ? await listen(channel, progressConverter(onProgress)) : () => undefined;
  try {
    await invoke("plugin:updater|download_and_install", { rid: update.rid, onEvent: channel });
  } finally {
    stop();
  }
}

/** The automatic installation switch (`brindle-auto-update`); off outside the desktop. */
export async function getAutoUpdate(): Promise<boolean> {
  if (!isDesktop()) return false;
  return (await invoke<unknown>("plugin:updater|getAutoUpdate")) === true;
}

export async function setAutoUpdate(enabled: boolean): Promise<void> {
  if (!isDesktop()) throw new Error(UNSUPPORTED_TEXT);
  await invoke("plugin:updater|setAutoUpdate", { enabled });
}

/** Starts the installed version and closes this window. */
export async function restartApp(): Promise<void> {
  if (!isDesktop()) throw new Error(UNSUPPORTED_TEXT);
  await invoke("plugin:process|restart");
}

/**
 * The signed-in layout's check: the core runs it at most every six hours and keeps the time of
 * the last one; a newer release only gets a toast, never a download. Failures stay in the console.
 */
export async function runAutomaticCheck(): Promise<void> {
  if (!isDesktop()) return;
  try {
    const reply = expectObject(await invoke<unknown>("plugin:updater|automaticCheck"), "plugin:updater|automaticCheck");
    const update = toHandle(reply.update);
    if (update && toResult(update).available) toast.info(UPDATE_FOUND_TEXT);
  } catch (error) {
    console.warn("[Updater] Auto-check failed:", error);
  }
}
