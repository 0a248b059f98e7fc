// Starts `brindle serve` on a free port with throwaway data folders, and Chromium headless.
// Browsers reach the server only through its one-time access address (see startServe).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

/**
 * Starts `brindle serve` and, unless `admit` is false, opens its one-time access address as the
 * person who started it would. The returned server's `newContext` and `newPage` are admitted.
 */
export async function startServe(extraEnv = {}, { admit: admitted = true } = {}) {
  const binary = process.env.BRINDLE_BINARY;
  if (!binary) throw new Error("BRINDLE_BINARY must name the brindle executable");
  const data = mkdtempSync(join(tmpdir(), "brindle-e2e-"));
  const proc = spawn(binary, ["serve", "--port", "0"], {
    env: { ...process.env, BRINDLE_DATA_DIR: data, BRINDLE_LOG_DIR: join(data, "logs"), ...extraEnv },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const { origin, access } = await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`brindle serve did not start: ${seen}`)), 20000);
    proc.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = /Serving Brindle at (http:\/\/127\.0\.0\.1:\d+)\//.exec(seen);
      if (match) {
        clearTimeout(timer);
        try {
          resolve({ origin: match[1], access: accessAddress(seen) });
        } catch (error) {
          reject(error);
        }
      }
    });
    proc.on("exit", (code) => reject(new Error(`brindle serve exited with ${code}: ${seen}`)));
  });
  proc.stdout.resume();
  // Through the door like the person who started it: the one-time address, opened once, gives the
  // session cookie, which every browser context of the suite then carries (as the tabs of one
  // browser would).
  const cookie = admitted ? await admit(access) : undefined;
  return {
    origin,
    access,
    cookie,
    /** A browser context admitted to this server (`options` go to browser.newContext). */
    async newContext(browser, options = {}) {
      if (!cookie) throw new Error("this server was started without opening its access address");
      const context = await browser.newContext(options);
      await context.addCookies([{ ...cookie, url: origin, httpOnly: true, sameSite: "Strict" }]);
      return context;
    },
    /** A page of its own admitted context, which goes with the page. */
    async newPage(browser, options = {}) {
      const context = await this.newContext(browser, options);
      const page = await context.newPage();
      page.once("close", () => void context.close().catch(() => undefined));
      return page;
    },
    /** Headers that admit a request made outside a browser (fetch from the test itself). */
    headers: cookie ? { Cookie: `${cookie.name}=${cookie.value}` } : {},
    async stop() {
      proc.kill("SIGTERM");
      await new Promise((r) => (proc.exitCode !== null ? r() : proc.on("exit", r)));
      rmSync(data, { recursive: true, force: true });
    },
  };
}

/** The one-time access address that `brindle serve` prints. */
export function accessAddress(output) {
  const match = /(http:\/\/127\.0\.0\.1:\d+\/__open\?key=[0-9a-f]+)/.exec(output);
  if (!match) throw new Error(`brindle serve printed no access address: ${output}`);
  return match[1];
}

/** Opens the one-time address; returns the session cookie it sets ({ name, value }). */
export async function admit(access) {
  const answer = await fetch(access, { redirect: "manual" });
  const set = answer.headers.get("set-cookie") ?? "";
  const match = /^([^=;\s]+)=([^;]*)/.exec(set);
  if (answer.status !== 303 || !match) throw new Error(`the access address admitted nobody (${answer.status})`);
  return { name: match[1], value: match[2] };
}

/** `extraArgs`: further Chromium switches (a fake microphone, ...). */
export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...extraArgs,
    ],
  });
}
