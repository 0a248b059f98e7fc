// The profile's updates card in the real window (Xvfb, WebKitWebDriver), against a throwaway
// backend for the account and a local HTTPS update feed signed with a throwaway release key (the
// feed server of the updater's host tests): a check that fails shows the error and its reason, a
// check that finds a release offers it, its download moves the progress bar, and a copy run from
// the build folder refuses to be replaced, saying why. The automatic installation switch is kept
// by the application across pages.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { startBackend } from "../e2e/support/backend.mjs";
import { command, freePort, newSession, startDriver, stopDriver, waitFor } from "./webdriver.mjs";

const binary = process.env.BRINDLE_BINARY;
assert.ok(binary, "BRINDLE_BINARY must name the brindle executable");
const support = resolve(dirname(fileURLToPath(import.meta.url)), "../host/support");

const email = `ada.${Date.now()}@example.com`;
const password = "difference-engine-1822";

function pageText(base, s) {
  return command(base, "POST", `${s}/execute/sync`, { script: "return document.body ? document.body.innerText : '';", args: [] });
}

async function type(base, s, selector, text) {
  const element = await command(base, "POST", `${s}/element`, { using: "css selector", value: selector });
  await command(base, "POST", `${s}/element/${Object.values(element)[0]}/value`, { text });
}

async function click(base, s, using, value) {
  const element = await command(base, "POST", `${s}/element`, { using, value });
  await command(base, "POST", `${s}/element/${Object.values(element)[0]}/click`, {});
}

const clickButton = (base, s, label) => click(base, s, "xpath", `//button[normalize-space(.)=${JSON.stringify(label)}]`);

/** The card's state line, its error line, its progress bar's value and its switch, as drawn. */
function card(base, s) {
  return command(base, "POST", `${s}/execute/sync`, {
    script: `const c = document.getElementById("updates");
      if (!c) return null;
      const q = (sel) => c.querySelector(sel);
      return {
        text: c.innerText,
        state: q('[data-testid="update-state"]')?.innerText.trim() ?? null,
        error: q('[data-testid="update-error"]')?.innerText.trim() ?? null,
        progress: q('[role="progressbar"]') ? Number(q('[role="progressbar"]').getAttribute("aria-valuenow")) : null,
        progressText: q('[data-testid="update-progress"]')?.innerText.trim() ?? null,
        auto: q('input[role="switch"]')?.checked ?? null,
      };`,
    args: [],
  });
}

/** A throwaway release 0.3.0 signed by a throwaway key, and the HTTPS server that offers it. */
async function startFeedServer() {
  const dir = mkdtempSync(join(tmpdir(), "brindle-update-feed-"));
  const www = join(dir, "www");
  const run = (cmd, args) => execFileSync(cmd, args, { stdio: ["ignore", "ignore", "pipe"] });
  run("mkdir", ["-p", www]);
  run("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem")]);
  run("minisign", ["-G", "-W", "-f", "-p", join(dir, "release.pub"), "-s", join(dir, "release.key")]);
  // Some tens of kilobytes that do not compress away, so that its first half is a real part of it.
  run("python3", [join(support, "make_archive.py"), join(www, "release.tar.gz"), "file:brindle-bundle.json:{}",
    "exe:bin/brindle:new", `file:share/filler.txt:${randomBytes(32768).toString("hex")}`]);
  run("minisign", ["-S", "-s", join(dir, "release.key"), "-m", join(www, "release.tar.gz"), "-x", join(www, "release.sig"),
    "-t", "brindle 0.3.0 linux-x86_64"]);
  const server = spawn("python3", [join(support, "https_file_server.py"), www, join(dir, "cert.pem"), join(dir, "key.pem")], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const [line] = await new Promise((resolveLine, reject) => {
    server.once("exit", (code) => reject(new Error(`the feed server exited (${code})`)));
    createInterface({ input: server.stdout }).once("line", (l) => resolveLine([l]));
  });
  const origin = `https://127.0.0.1:${Number(line)}`;
  return {
    dir,
    origin,
    feed: `${origin}/feed.json`,
    pubkey: readFileSync(join(dir, "release.pub"), "utf8").split("\n")[1],
    caFile: join(dir, "cert.pem"),
    /** Puts the feed in place: the release, downloaded through the path that stops halfway. */
    publish() {
      writeFileSync(join(www, "feed.json"), JSON.stringify({
        version: "0.3.0",
        notes: "Corrections de la synchronisation",
        pub_date: "2026-12-01T12:00:00Z",
        platforms: {
          "linux-x86_64": { url: `${origin}/held/release.tar.gz`, signature: readFileSync(join(www, "release.sig"), "utf8") },
        },
      }));
    },
    /** Lets the held download send its second half. */
    release() {
      writeFileSync(join(www, "release.tar.gz.go"), "");
    },
    stop() {
      this.release();
      server.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

test("the updates card: a failed check, a release found, its download's progress, a refused install", { timeout: 300000 }, async () => {
  const backend = await startBackend();
  const feed = await startFeedServer();
  const data = mkdtempSync(join(tmpdir(), "brindle-desktop-updates-"));
  const callbackPort = await freePort();
  Object.assign(process.env, backend.env, {
    BRINDLE_DATA_DIR: data,
    BRINDLE_LOG_DIR: join(data, "logs"),
    BRINDLE_AUTH_CALLBACK_PORT: String(callbackPort),
    BRINDLE_AUTOMATION_UPDATE_FEED: feed.feed,
    BRINDLE_AUTOMATION_UPDATE_PUBKEY: feed.pubkey,
    BRINDLE_AUTOMATION_UPDATE_CA_FILE: feed.caFile,
  });
  const { base, proc } = await startDriver();
  let session;
  try {
    session = await newSession(base, binary, ["--automation"]);
    const s = `/session/${session}`;

    // An account, as a person makes one: sign-up, then the mailed link opened in a browser.
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/signup" });
    await command(base, "POST", `${s}/execute/sync`, {
      script: 'localStorage.setItem("brindle-cookie-consent", "true"); localStorage.setItem("brindle-has-seen-tour", "true");',
      args: [],
    });
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/signup" });
    await waitFor("the sign-up card", async () => (await pageText(base, s)).includes("Minimum 6 caractères"));
    await type(base, s, "#email", email);
    await type(base, s, "#password", password);
    await click(base, s, "css selector", "button[type=submit]");
    await waitFor("the waiting card", async () => (await pageText(base, s)).includes("Vérifiez votre email"));
    // The window hears the receiver only once its page listens.
    await new Promise((r) => setTimeout(r, 1000));
    const [mail] = await backend.mail(email);
    assert.equal((await fetch(mail.link)).status, 200);
    await waitFor("the dashboard", async () => (await command(base, "GET", `${s}/url`)) === "brindle://localhost/dashboard");

    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/profile#updates" });
    const first = await waitFor("the updates card", async () => {
      const c = await card(base, s);
      return c && c.text.includes("Mise à jour de l'application") && c.text.includes("Version actuelle : 0.2.0") ? c : null;
    });
    assert.equal(first.state, "Aucune vérification récente");
    assert.equal(first.auto, false);

    // The feed is not there yet: the check fails, and the card says so with the reason.
    await clickButton(base, s, "Vérifier les mises à jour");
    const failed = await waitFor("the failed check", async () => {
      const c = await card(base, s);
      return c && c.state !== "Vérification en cours…" && c.state !== "Aucune vérification récente" ? c : null;
    });
    assert.equal(failed.state, "Erreur de mise à jour");
    assert.match(failed.error, /status 404/);
    assert.doesNotMatch(failed.text, /ne sont pas disponibles pour cette version/);

    // Published: the check finds 0.3.0 and shows its notes.
    feed.publish();
    await clickButton(base, s, "Vérifier les mises à jour");
    const found = await waitFor("the release found", async () => {
      const c = await card(base, s);
      return c && c.state === "Mise à jour disponible" ? c : null;
    });
    assert.match(found.text, /Nouvelle version 0\.3\.0/);
    assert.match(found.text, /Corrections de la synchronisation/);
    assert.equal(found.error, null);

    // The download stops halfway on the server: the bar stands at half, not at 0 %.
    await clickButton(base, s, "Télécharger et installer");
    const halfway = await waitFor("the download halfway", async () => {
      const c = await card(base, s);
      return c && c.progress === 50 ? c : null;
    });
    assert.equal(halfway.state, "Téléchargement en cours");
    assert.match(halfway.progressText, /^50 % — \d+(,\d)? Ko \/ \d+(,\d)? Ko$/);

    // The rest arrives, the signature holds, and this copy, run from the build folder, says it
    // cannot be replaced.
    feed.release();
    const refused = await waitFor("the end of the installation", async () => {
      const c = await card(base, s);
      return c && c.state !== "Téléchargement en cours" ? c : null;
    });
    assert.equal(refused.state, "Erreur de mise à jour");
    assert.match(refused.error, /does not run from an installed release/);
    assert.equal(refused.progress, null);

    // The automatic installation switch is the application's setting, found again on a new page.
    await click(base, s, "css selector", '#updates input[role="switch"]');
    await waitFor("the switch on", async () => (await card(base, s))?.auto === true);
    await waitFor("the setting stored", async () => {
      const stored = await command(base, "POST", `${s}/execute/async`, {
        script: "const done = arguments[0]; window.__BRINDLE__.invoke('plugin:updater|getAutoUpdate', {}).then(done);",
        args: [],
      });
      return stored.ok && stored.data === true;
    });
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/profile#updates" });
    await waitFor("the switch still on after a reload", async () => {
      const c = await card(base, s);
      return c && c.text.includes("Version actuelle : 0.2.0") && c.auto === true;
    });
  } finally {
    if (session) await command(base, "DELETE", `/session/${session}`).catch(() => {});
    await stopDriver(proc);
    await backend.stop();
    feed.stop();
    rmSync(data, { recursive: true, force: true });
  }
});
