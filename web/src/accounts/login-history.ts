// Recording of sign-in attempts (plugin:accounts|logLoginAttempt). The core builds and writes
// the row; the page only passes what it knows.
import { invoke } from "@/lib/bridge";
import { expectObject } from "@/lib/check";

export interface LoginAttempt {
  email: string;
  status: "success" | "failed";
  userId?: string;
  failureReason?: string;
  ipAddress?: string;
  userAgent?: string;
}

/** Resolves to the row the core recorded; never rejects (a failure to record changes nothing). */
export async function logLoginAttempt(attempt: LoginAttempt): Promise<Record<string, unknown> | null> {
  try {
    const deviceFingerprint = attempt.userId && attempt.ipAddress ? await deviceFingerprintOf() : undefined;
    return expectObject(await invoke("plugin:accounts|logLoginAttempt", { attempt: { ...attempt, deviceFingerprint } }), "logLoginAttempt");
  } catch (error) {
    console.error("Failed to log login attempt:", error);
    return null;
  }
}

/**
 * Where the confirmation link of a new account brings the user back to: the configured web
 * deployment or this page's origin, and in the desktop the application's own receiver.
 */
export async function emailRedirectTo(): Promise<string> {
  const address = await invoke<unknown>("plugin:accounts|emailRedirectTo", { origin: window.location.origin }).catch(() => null);
  return typeof address === "string" && address ? address : `${window.location.origin}/auth/callback`;
}

// A digest of what the web view tells about the device, for the backend's suspicion check.
async function deviceFingerprintOf(): Promise<string> {
  try {
    const parts = [
      `${screen.width}x${screen.height}`,
      Intl.DateTimeFormat().resolvedOptions().timeZone,
      navigator.language,
      navigator.platform,
      navigator.userAgent,
      String(navigator.hardwareConcurrency || "unknown"),
    ];
    const memory = (navigator as Navigator & { deviceMemory?: number }).deviceMemory;
    if (memory !== undefined) parts.push(String(memory));
    const canvas = document.createElement("canvas");
    const context = canvas.getContext("2d");
    if (context) {
      context.textBaseline = "top";
      context.font = "14px Arial";
      context.fillText("Brindle", 2, 2);
      parts.push(canvas.toDataURL());
    }
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(parts.join("|")));
    return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
  } catch {
    return "unknown";
  }
}
