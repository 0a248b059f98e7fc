// Accounts in the real desktop window (Xvfb, WebKitWebDriver) against a throwaway backend: sign-up
// whose confirmation link, opened in a browser, brings the user back into the window; sign-in;
// the session surviving the application being closed and opened again, which then opens on the
// dashboard.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { startBackend } from "../e2e/support/backend.mjs";
import { command, freePort, newSession, startDriver, stopDriver, waitFor } from "./webdriver.mjs";

const binary = process.env.BRINDLE_BINARY;
assert.ok(binary, "BRINDLE_BINARY must name the brindle executable");

const email = `grace.${Date.now()}@example.com`;
const password = "analytical-engine-1843";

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

test("sign-up, confirmation back into the window, sign-in and a restart", { timeout: 240000 }, async () => {
  const backend = await startBackend();
  const data = mkdtempSync(join(tmpdir(), "brindle-desktop-accounts-"));
  const callbackPort = await freePort();
  Object.assign(process.env, backend.env, {
    BRINDLE_DATA_DIR: data,
    BRINDLE_LOG_DIR: join(data, "logs"),
    BRINDLE_AUTH_CALLBACK_PORT: String(callbackPort),
  });
  const { base, proc } = await startDriver();
  let session;
  try {
    session = await newSession(base, binary, ["--automation"]);
    let s = `/session/${session}`;
    const greeting = `Welcome back, ${email.split("@")[0]}!`;

    // The cookie choice is answered first, as a returning user's is, so its banner covers nothing.
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/signup" });
    await command(base, "POST", `${s}/execute/sync`, { script: 'localStorage.setItem("brindle-cookie-consent", "true");', args: [] });
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/signup" });
    await waitFor("the sign-up card", async () => (await pageText(base, s)).includes("Minimum 6 caractères"));
    await type(base, s, "#email", email);
    await type(base, s, "#password", password);
    await click(base, s, "button[type=submit]");
    await waitFor("the confirmation page", async () => (await command(base, "GET", `${s}/url`)).includes("/verify-email?email="));
    // The window hears the receiver only once its page listens: a user reading their mail is
    // never that quick, a test is.
    await waitFor("the waiting card", async () => (await pageText(base, s)).includes("Vérifiez votre email"));
    await new Promise((r) => setTimeout(r, 1000));

    // The user opens the mailed link in their browser: the backend sends it on to the
    // application's loopback receiver, which sends the window to its own return page.
    const [mail] = await backend.mail(email);
    assert.equal(new URL(mail.link).searchParams.get("redirect_to"), `http://127.0.0.1:${callbackPort}/auth/callback`);
    const landed = await fetch(mail.link);
    assert.equal(landed.status, 200);
    assert.match(await landed.text(), /Retournez dans l'application Brindle/);
    await waitFor("the dashboard", async () => (await pageText(base, s)).includes(greeting));
    assert.equal(await command(base, "GET", `${s}/url`), "brindle://localhost/dashboard");

    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/logout" });
    await waitFor("the sign-in page", async () => (await command(base, "GET", `${s}/url`)).startsWith("brindle://localhost/login"));
    await waitFor("the sign-in card", async () => (await pageText(base, s)).includes("Accédez à votre espace de productivité"));
    await type(base, s, "#email", email);
    await type(base, s, "#password", password);
    await click(base, s, "button[type=submit]");
    await waitFor("the dashboard after signing in", async () => (await pageText(base, s)).includes(greeting));
    const platform = await command(base, "POST", `${s}/execute/async`, {
      script: "const done = arguments[0]; window.__BRINDLE__.invoke('plugin:sync|getPlatform', {}).then(done);",
      args: [],
    });
    assert.deepEqual(platform, { ok: true, data: "desktop" });

    // Close the application, open it again: the window opens on its start page, which goes on to
    // the dashboard with the stored session, no password typed.
    await command(base, "DELETE", s).catch(() => {});  // the window may already be gone
    session = await newSession(base, binary, ["--automation"]);
    s = `/session/${session}`;
    await waitFor("the dashboard after a restart", async () => (await pageText(base, s)).includes(greeting));
    assert.equal(await command(base, "GET", `${s}/url`), "brindle://localhost/dashboard");

    // The sign-in page with that session goes on to where it would have led.
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/login?redirect=/tasks" });
    await waitFor("the tasks page from /login", async () => /^brindle:\/\/localhost\/tasks\/?$/.test(await command(base, "GET", `${s}/url`)));
  } finally {
    if (session) await command(base, "DELETE", `/session/${session}`).catch(() => {});
    await stopDriver(proc);
    await backend.stop();
    rmSync(data, { recursive: true, force: true });
  }
});
