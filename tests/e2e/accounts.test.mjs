// Accounts end to end: sign-up, confirmation, sign-in, sign-out and the dashboard gate in headless
// Chromium against `brindle serve` and a throwaway backend.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { startBackend } from "./support/backend.mjs";
import { launchBrowser, startServe } from "./support/serve.mjs";
import { answerCookieBanner, ipc } from "./support/session.mjs";

const password = "correct-horse-7";
const email = `ada.${Date.now()}@example.com`;

let backend;
let serve;
let browser;
let dataDir;

before(async () => {
  backend = await startBackend();
  dataDir = mkdtempSync(join(tmpdir(), "brindle-accounts-"));
  serve = await startServe({ ...backend.env, BRINDLE_DATA_DIR: dataDir });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await serve?.stop();
  await backend?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

/** A fresh page that records every bridge call it makes (command name and reply). */
async function openPage(path) {
  const context = await serve.newContext(browser);
  await answerCookieBanner(context);
  // The welcome tour is the dashboard suite's; here it would cover the header.
  await context.addInitScript(() => window.localStorage.setItem("brindle-has-seen-tour", "true"));
  const page = await context.newPage();
  const calls = [];
  page.on("request", (request) => {
    if (!request.url().endsWith("/__ipc")) return;
    try {
      calls.push({ cmd: JSON.parse(request.postData() ?? "{}").cmd, request });
    } catch {
      // not ours
    }
  });
  await page.goto(serve.origin + path);
  return { page, calls, called: (cmd) => calls.filter((c) => c.cmd === cmd) };
}

/**
 * Waits until the page shows the sign-in card at /login or /login/. Signing out sends the page
 * there twice (the sign-out page and the session watcher), so a single navigation wait may see
 * the first one cut short by the second.
 */
async function settlesOnLogin(page) {
  for (let i = 0; i < 150; i += 1) {
    try {
      if (/^\/login\/?$/.test(new URL(page.url()).pathname) && (await page.getByRole("heading", { name: "Connexion" }).isVisible()))
        return;
    } catch {
      // the page is being replaced
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the sign-in page did not settle (at ${page.url()})`);
}

/** The reply of the first call of `cmd` made after `since` (a count of calls). */
async function replyOf(calls, cmd, since = 0) {
  for (let i = 0; i < 100; i += 1) {
    const call = calls.slice(since).find((c) => c.cmd === cmd);
    const response = call && (await call.request.response());
    if (response) return (await response.json()).data;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no reply to ${cmd}`);
}

function localLoginHistory() {
  const out = execFileSync("sqlite3", ["-json", join(dataDir, "brindle.db"), "SELECT record FROM login_history"], {
    encoding: "utf8",
  });
  return out.trim() ? JSON.parse(out).map((row) => JSON.parse(row.record)) : [];
}

test("sign-up refuses a short password, then the confirmation link leads to the dashboard", async () => {
  const { page, called } = await openPage("/signup");
  await page.getByRole("heading", { name: "Créer un compte" }).waitFor();
  assert.ok(await page.getByText("Minimum 6 caractères").isVisible());

  await page.fill("#email", email);
  await page.fill("#password", "12345");
  await page.getByRole("button", { name: "Créer un compte" }).click();
  await page.waitForTimeout(300);
  assert.equal(called("plugin:auth|signUp").length, 0, "a 5-character password never reaches the service");
  assert.equal(await page.$eval("#password", (el) => el.validity.tooShort), true);

  await page.fill("#password", password);
  await page.getByRole("button", { name: "Créer un compte" }).click();
  await page.waitForURL(/\/verify-email\?email=/);
  assert.equal(new URL(page.url()).searchParams.get("email"), email);
  await page.getByRole("heading", { name: "Vérifiez votre email" }).waitFor();
  assert.equal(await page.locator("strong").textContent(), email);
  await page.getByText('Pensez à vérifier votre dossier "Spams" ou "Indésirables" si vous ne trouvez pas l\'email.').waitFor();

  const [mail] = await backend.mail(email);
  assert.ok(mail?.link, "a confirmation link was mailed");
  const linkTarget = new URL(mail.link).searchParams.get("redirect_to");
  assert.equal(linkTarget, `${serve.origin}/auth/callback`);

  const { page: callback } = await openPage("/");
  await callback.goto(mail.link);
  await callback.waitForURL(/\/dashboard$/);
  await callback.getByRole("heading", { name: `Welcome back, ${email.split("@")[0]}!` }).waitFor();
  // The return page records the sign-in with the browser's user agent, and waits for it: the
  // row is on the device and at the backend before the dashboard opens.
  const rows = localLoginHistory().filter((r) => r.email === email);
  assert.equal(rows.length, 1);
  const [row] = rows;
  assert.equal(row.status, "success");
  assert.match(row.user_id, /^[0-9a-f-]{36}$/);
  assert.equal(row.browser, "Chrome Headless");
  assert.equal(row.os, "Linux");
  assert.equal(row.device_type, "desktop");
  assert.equal(row.is_suspicious, false);
  assert.equal(await backend.sql(`SELECT count(*) FROM public.login_history WHERE id = '${row.id}'`), "1");

  // Pages see the session without its tokens; the refresh token never leaves the core.
  const { data: sessionReply } = await ipc(callback, "plugin:auth|getSession");
  assert.equal(sessionReply.session.user.email, email);
  for (const secret of ["access_token", "refresh_token"]) assert.equal(secret in sessionReply.session, false, secret);
  // No other site may frame the signed-in pages.
  const framed = await fetch(`${serve.origin}/dashboard`, { headers: serve.headers });
  assert.equal(framed.headers.get("x-frame-options"), "DENY");
  assert.match(framed.headers.get("content-security-policy"), /(^|; )frame-ancestors 'none'(;|$)/);

  // The page that was waiting for the confirmation notices it and moves on.
  await page.waitForURL(/\/dashboard$/, { timeout: 15000 });
  await page.close();

  await callback.getByRole("button", { name: "Mon compte" }).click();
  await callback.getByRole("menuitem", { name: "Se déconnecter" }).click();
  await settlesOnLogin(callback);
  await callback.close();
});

test("a wrong password shows the service's message and records a failed attempt", async () => {
  const { page, calls } = await openPage("/login?redirect=//example.org/steal");
  await page.fill("#email", email);
  await page.fill("#password", "not-the-password");
  await page.getByRole("button", { name: "Se connecter" }).click();
  await page.getByRole("alert").filter({ hasText: "Invalid login credentials" }).waitFor();
  assert.equal(await page.getByRole("button", { name: "Se connecter" }).isEnabled(), true);

  const failed = await replyOf(calls, "plugin:accounts|logLoginAttempt");
  assert.equal(failed.status, "failed");
  assert.equal(failed.email, email);
  assert.equal(failed.user_id, null, "a failed password sign-in names no user, so it never counts towards the lock");
  assert.equal(failed.failure_reason, "Invalid login credentials");
  assert.ok(localLoginHistory().some((r) => r.id === failed.id && r.status === "failed"));

  // The right password, with a redirect that leaves the application: it is ignored.
  await page.fill("#password", password);
  await page.getByRole("button", { name: "Se connecter" }).click();
  await page.getByRole("button", { name: "Connexion en cours..." }).waitFor();
  await page.waitForURL(`${serve.origin}/dashboard`);
  await page.getByRole("heading", { name: /Welcome back/ }).waitFor();
  const success = localLoginHistory().find((r) => r.status === "success" && r.id !== undefined && r.browser === "Unknown Browser");
  assert.ok(success, "the password sign-in is recorded without a user agent");
  assert.match(success.user_id, /^[0-9a-f-]{36}$/);

  // Signing out through the service sends every page to /login/ in full.
  await page.goto(serve.origin + "/logout");
  await settlesOnLogin(page);
  await page.close();
});

test("signed in, the start page leads to the dashboard and /login goes on to its redirect", async () => {
  const { page } = await openPage("/login");
  await page.fill("#email", email);
  await page.fill("#password", password);
  await page.getByRole("button", { name: "Se connecter" }).click();
  await page.waitForURL(`${serve.origin}/dashboard`);
  await page.getByRole("heading", { name: /Welcome back/ }).waitFor();

  // Whatever happens, the session ends here: the suite's later cases start signed out.
  try {
    // The start page offers the dashboard, in its top bar and its hero, instead of the sign-in form.
    await page.goto(serve.origin + "/");
    const open = page.getByRole("link", { name: "Ouvrir le tableau de bord" });
    await open.first().waitFor();
    assert.equal(await page.getByRole("banner").getByRole("link", { name: "Connexion" }).count(), 0);
    assert.equal(await page.getByRole("link", { name: "Se connecter" }).count(), 0);
    await page.getByRole("banner").getByRole("link", { name: "Ouvrir le tableau de bord" }).click();
    await page.waitForURL(`${serve.origin}/dashboard`);
    await page.getByRole("heading", { name: /Welcome back/ }).waitFor();

    // The sign-in page with a valid session goes on where the sign-in would have led, no typing;
    // a redirect out of the application still ends on the dashboard.
    for (const [path, target] of [
      ["/login?redirect=/tasks", "/tasks"],
      ["/login", "/dashboard"],
      ["/login?redirect=//example.org/steal", "/dashboard"],
    ]) {
      await page.goto(serve.origin + path);
      await page.waitForURL((url) => url.origin === serve.origin && url.pathname.replace(/\/$/, "") === target, { timeout: 15000 });
    }
  } finally {
    await page.goto(serve.origin + "/logout");
    await settlesOnLogin(page);
  }
  // Signed out, the start page is the public one again.
  await page.goto(serve.origin + "/");
  await page.getByRole("banner").getByRole("link", { name: "Connexion" }).waitFor();
  assert.equal(await page.getByRole("link", { name: "Ouvrir le tableau de bord" }).count(), 0);
  await page.close();
});

test("/verify-email without an address shows the missing-address card and never polls", async () => {
  const { page, called } = await openPage("/verify-email");
  await page.getByRole("heading", { name: "Email manquant" }).waitFor();
  await page.getByText("Aucune adresse email n'a été fournie pour la vérification.").waitFor();
  await page.waitForTimeout(1500);
  assert.equal(called("plugin:auth|getUser").length, 0);
  await page.getByRole("button", { name: "Retour à la connexion" }).click();
  await page.waitForURL(/\/login$/);
  await page.close();
});

test("/auth/callback with an error goes back to /login with it and tells the user", async () => {
  const { page } = await openPage("/auth/callback?error=access_denied&error_description=Lien%20expir%C3%A9&code=abc");
  await page.waitForURL(/\/login\?error=/);
  assert.equal(new URL(page.url()).searchParams.get("error"), "Lien expiré");
  await page.getByText("Authentication Error").waitFor();
  await page.close();
});

test("the dashboard without a session loads /login/ after the grace period", async () => {
  const { page } = await openPage("/dashboard");
  await page.getByText("Chargement...").waitFor();
  const started = Date.now();
  await page.waitForURL(/\/login\/$/, { timeout: 20000 });
  const waited = Date.now() - started;
  assert.ok(waited > 8000, `the gate waited the grace period before leaving (${waited} ms)`);
  await page.close();
});

test("on a local install the verify page leads to the development mailbox, whose link confirms the account", async () => {
  const newcomer = `nouveau.${Date.now()}@example.com`;
  const { page } = await openPage("/signup");
  await page.fill("#email", newcomer);
  await page.fill("#password", password);
  await page.getByRole("button", { name: "Créer un compte" }).click();
  await page.waitForURL(/\/verify-email\?email=/);

  // This build is made for the local backend: the page says no mail is sent and where to look.
  const notice = page.getByTestId("dev-mailbox");
  await notice.getByText("Installation locale : aucun email n'est réellement envoyé.").waitFor();
  const href = await notice.getByRole("link", { name: "ouvrir la boîte de réception de développement" }).getAttribute("href");
  const target = new URL(href);
  assert.equal(target.pathname, "/__dev/mailbox");
  assert.equal(target.searchParams.get("to"), newcomer);
  assert.match(target.hostname, /^(127\.0\.0\.1|localhost|\[::1\])$/);

  // The suite's backend listens on a port of its own (as scripts/run prints it): the same page there,
  // opened in the user's own (admitted) browser, where the confirmation link leads back.
  const mailboxContext = await serve.newContext(browser);
  const mailbox = await mailboxContext.newPage();
  await mailbox.goto(`${backend.url}/__dev/mailbox${target.search}`);
  await mailbox.getByRole("heading", { name: "Boîte de réception de développement" }).waitFor();
  await mailbox.getByRole("heading", { name: `Messages pour ${newcomer} (1)` }).waitFor();
  await mailbox.getByRole("heading", { name: "Confirmez votre inscription" }).waitFor();
  await mailbox.getByRole("link", { name: "Confirmer l'adresse e-mail" }).click();
  await mailbox.waitForURL(`${serve.origin}/dashboard`);
  await mailbox.getByRole("heading", { name: /Welcome back/ }).waitFor();
  await mailboxContext.close();

  // The page that was waiting notices the confirmation and moves on.
  await page.waitForURL(/\/dashboard$/, { timeout: 15000 });
  await page.goto(serve.origin + "/logout");
  await settlesOnLogin(page);
  await page.close();
});
