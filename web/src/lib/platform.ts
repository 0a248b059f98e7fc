// Where the pages run and the sign-in timings that depend on it, as the core reports them.
import { invoke } from "./bridge";
import { expectObject } from "./check";

export type Platform = "desktop" | "static" | "web";

export interface AuthTimeouts {
  loginWaitMs: number;
  loginAttempts: number;
  loginDelayBeforeRedirect: number;
  dashboardGracePeriodMs: number;
  dashboardInitialChecks: number;
  dashboardCheckIntervalMs: number;
  storeFetchDelayMs: number;
}

export async function getPlatform(): Promise<Platform> {
  const platform = await invoke<unknown>("plugin:sync|getPlatform");
  return platform === "desktop" || platform === "static" ? platform : "web";
}

const timeoutKeys: (keyof AuthTimeouts)[] = [
  "loginWaitMs",
  "loginAttempts",
  "loginDelayBeforeRedirect",
  "dashboardGracePeriodMs",
  "dashboardInitialChecks",
  "dashboardCheckIntervalMs",
  "storeFetchDelayMs",
];

export async function getAuthTimeouts(): Promise<AuthTimeouts> {
  const reply = expectObject(await invoke("plugin:sync|getAuthTimeouts"), "getAuthTimeouts");
  const out = {} as AuthTimeouts;
  for (const key of timeoutKeys) {
    const value = reply[key];
    if (typeof value !== "number") throw new Error(`getAuthTimeouts: ${key} is missing`);
    out[key] = value;
  }
  return out;
}

/** Reports the web view's network state to the core. */
export function setOnline(online: boolean): Promise<unknown> {
  return invoke("plugin:sync|setOnline", { online });
}
