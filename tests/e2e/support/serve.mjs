// Starts `brindle serve` on a free port with throwaway data folders, and Chromium headless.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export async function startServe(extraEnv = {}) {
  const binary = process.env.BRINDLE_BINARY;
  if (!binary) throw new Error("BRINDLE_BINARY must name the brindle executable");
  const data = mkdtempSync(join(tmpdir(), "brindle-e2e-"));
  const proc = spawn(binary, ["serve", "--port", "0"], {
    env: { ...process.env, BRINDLE_DATA_DIR: data, BRINDLE_LOG_DIR: join(data, "logs"), ...extraEnv },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const origin = await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`brindle serve did not start: ${seen}`)), 20000);
    proc.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = /Serving Brindle at (http:\/\/127\.0\.0\.1:\d+)\//.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    proc.on("exit", (code) => reject(new Error(`brindle serve exited with ${code}: ${seen}`)));
  });
  proc.stdout.resume();
  return {
    origin,
    async stop() {
      proc.kill("SIGTERM");
      await new Promise((r) => (proc.exitCode !== null ? r() : proc.on("exit", r)));
      rmSync(data, { recursive: true, force: true });
    },
  };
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
