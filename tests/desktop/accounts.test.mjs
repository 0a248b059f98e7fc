// Signing in inside the real desktop window (Xvfb, WebKitWebDriver) against a throwaway backend,
// and the session surviving the application being closed and opened again.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { startBackend } from "../e2e/support/backend.mjs";
import { command, newSession, startDriver, waitFor } from "./webdriver.mjs";

const binary = process.env.BRINDLE_BINARY;
assert.ok(binary, "BRINDLE_BINARY must name the brindle executable");

const email = `grace.${Date.now()}@example.com`;
const password = "analytical-engine-1843";

/** Creates a confirmed account through the backend's own sign-up and mailed link. */
async function confirmedAccount(backend) {
  const res = await fetch(`${backend.url}/auth/v1/signup`, {
    method: "POST",
    headers: { apikey: backend.anonKey, "Content-Type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  assert.ok(res.ok, `sign-up answered ${res.status}`);
  const [mail] = await backend.mail(email);
  const confirm = await fetch(mail.link, { redirect: "manual" });
  assert.ok(confirm.status >= 300 && confirm.status < 400, `confirmation answered ${confirm.status}`);
}

function pageText(base, s) {
  return command(base, "POST", `${s}/execute/sync`, { script: "return document.body ? document.body.innerText : '';", args: [] });
}

async function type(base, s, selector, text) {
  const element = await command(base, "POST", `${s}/element`, { using: "css selector", value: selector });
  const id = Object.values(element)[0];
  await command(base, "POST", `${s}/element/${id}/value`, { text });
}

async function click(base, s, selector) {
  const element = await command(base, "POST", `${s}/element`, { using: "css selector", value: selector });
  await command(base, "POST", `${s}/element/${Object.values(element)[0]}/click`, {});
}

test("signing in in the window, and the session surviving a restart", { timeout: 240000 }, async () => {
  const backend = await startBackend();
  const data = mkdtempSync(join(tmpdir(), "brindle-desktop-accounts-"));
  Object.assign(process.env, backend.env, { BRINDLE_DATA_DIR: data, BRINDLE_LOG_DIR: join(data, "logs") });
  const { base, proc } = await startDriver();
  let session;
  try {
    await confirmedAccount(backend);

    session = await newSession(base, binary, ["--automation"]);
    let s = `/session/${session}`;
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/login" });
    await waitFor("the sign-in card", async () => (await pageText(base, s)).includes("Accédez à votre espace de productivité"));
    await type(base, s, "#email", email);
    await type(base, s, "#password", password);
    await click(base, s, "button[type=submit]");
    const greeting = `Welcome back, ${email.split("@")[0]}!`;
    await waitFor("the dashboard", async () => (await pageText(base, s)).includes(greeting));
    assert.equal(await command(base, "GET", `${s}/url`), "brindle://localhost/dashboard");
    const platform = await command(base, "POST", `${s}/execute/async`, {
      script: "const done = arguments[0]; window.__BRINDLE__.invoke('plugin:sync|getPlatform', {}).then(done);",
      args: [],
    });
    assert.deepEqual(platform, { ok: true, data: "desktop" });

    // Close the application, open it again: the stored session lets the dashboard in.
    await command(base, "DELETE", s);
    session = await newSession(base, binary, ["--automation"]);
    s = `/session/${session}`;
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/dashboard" });
    await waitFor("the dashboard after a restart", async () => (await pageText(base, s)).includes(greeting));

    // Signing out from the window ends at the sign-in page.
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/logout" });
    await waitFor("the sign-in page", async () => (await command(base, "GET", `${s}/url`)).startsWith("brindle://localhost/login"));
  } finally {
    if (session) await command(base, "DELETE", `/session/${session}`).catch(() => {});
    proc.kill();
    await backend.stop();
    rmSync(data, { recursive: true, force: true });
  }
});
