// Notifications in the real desktop window (Xvfb, WebKitWebDriver) against a throwaway backend, on
// a session bus of the test's own where a notification service is installed but not running: the
// bus starts it when the application first calls it, and the due reminder arrives, naming its task.
// The dashboard's notification card says notifications are on, with nothing to allow.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { startBackend } from "../e2e/support/backend.mjs";
import { nameHasOwner, startSessionBus } from "./session-bus.mjs";
import { command, newSession, startDriver, stopDriver, waitFor } from "./webdriver.mjs";

const binary = process.env.BRINDLE_BINARY;
assert.ok(binary, "BRINDLE_BINARY must name the brindle executable");
// Debian's interpreter, which has python3-dbus and python3-gi.
const python = process.env.BRINDLE_PYTHON3 ?? "/usr/bin/python3";
const service = join(dirname(fileURLToPath(import.meta.url)), "notification_service.py");
const NOTIFICATIONS = "org.freedesktop.Notifications";

const email = `ada.${Date.now()}@example.com`;
const password = "difference-engine-1822";

const pageText = (base, s) =>
  command(base, "POST", `${s}/execute/sync`, { script: "return document.body ? document.body.innerText : '';", args: [] });

/** A bridge call made from the page, as the page makes it; answers the reply envelope. */
const invoke = (base, s, cmd, args = {}) =>
  command(base, "POST", `${s}/execute/async`, {
    script:
      "const done = arguments[arguments.length - 1];" +
      "window.__BRINDLE__.invoke(arguments[0], arguments[1]).then(done, (e) => done({ ok: false, error: String(e) }));",
    args: [cmd, args],
  });

async function call(base, s, cmd, args) {
  const reply = await invoke(base, s, cmd, args);
  assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply)}`);
  return reply.data;
}

const served = (file) =>
  existsSync(file)
    ? readFileSync(file, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line))
    : [];

test("a due reminder reaches a notification service the bus starts on demand; the card says notifications are on", { timeout: 300000 }, async () => {
  const backend = await startBackend();
  const dir = mkdtempSync(join(tmpdir(), "brindle-desktop-notify-"));
  const record = join(dir, "notifications.jsonl");
  const bus = await startSessionBus(join(dir, "bus"), { [NOTIFICATIONS]: `${python} ${service} ${record}` });
  Object.assign(process.env, backend.env, {
    BRINDLE_DATA_DIR: join(dir, "data"),
    BRINDLE_LOG_DIR: join(dir, "logs"),
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    // No accessibility bus on this one.
    NO_AT_BRIDGE: "1",
  });
  const { base, proc } = await startDriver();
  let session;
  try {
    session = await newSession(base, binary, ["--automation"]);
    const s = `/session/${session}`;
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/login" });
    await command(base, "POST", `${s}/execute/sync`, {
      script: 'localStorage.setItem("brindle-cookie-consent", "true"); localStorage.setItem("brindle-has-seen-tour", "true");',
      args: [],
    });

    // A confirmed account, signed in in the window.
    const signUp = await call(base, s, "plugin:auth|signUp", { email, password });
    assert.equal(signUp.error, null);
    const [mail] = await waitFor("the confirmation mail", async () => {
      const box = await backend.mail(email);
      return box[0]?.link ? box : null;
    });
    const confirmed = await fetch(mail.link, { redirect: "manual" });
    assert.ok(confirmed.status < 400, `confirmation answered ${confirmed.status}`);
    const signIn = await call(base, s, "plugin:auth|signInWithPassword", { email, password });
    assert.equal(signIn.error, null);

    // The dashboard's card: on, nothing to allow, no refusal.
    await command(base, "POST", `${s}/url`, { url: "brindle://localhost/dashboard" });
    const text = await waitFor("the notification card", async () => {
      const t = await pageText(base, s);
      return t.includes("Notifications activées") ? t : null;
    });
    assert.match(text, /s'affichent dans les notifications de votre bureau/);
    assert.doesNotMatch(text, /Autoriser les notifications|Permission refusée|Vous avez refusé les notifications|Notifications bloquées/);

    // The service is installed, not running.
    assert.equal(await nameHasOwner(bus.address, NOTIFICATIONS), false);
    assert.deepEqual(served(record), []);

    const task = await call(base, s, "plugin:tasks|addTask", { task: { title: "Arroser les plantes" } });
    const reminder = await call(base, s, "plugin:reminders|addReminder", {
      reminder: { task_id: task, reminder_time: new Date(Date.now() + 2000).toISOString() },
    });

    // The next check of due reminders (at most a minute away) calls the service, which the bus starts.
    const shown = await waitFor(
      "the reminder's notification",
      async () => {
        const calls = served(record).filter((c) => c.method === "Notify");
        return calls.length > 0 ? calls : null;
      },
      150000,
    );
    assert.equal(served(record)[0].started, true, "the service was started for the call");
    assert.equal(shown.length, 1);
    assert.equal(shown[0].app, "Brindle");
    assert.equal(shown[0].summary, "⏰ Rappel: Arroser les plantes");
    assert.equal(shown[0].body, "Une tâche nécessite votre attention");
    assert.equal(shown[0].hints.urgency, 2, "a reminder stays until the user sees it");
    assert.equal(shown[0].timeout, 0);
    assert.equal(await nameHasOwner(bus.address, NOTIFICATIONS), true);

    // Handed over, so marked sent, and never shown again.
    await waitFor("the reminder marked sent", async () => {
      const state = await call(base, s, "plugin:reminders|state");
      return state.list.find((r) => r.id === reminder)?.is_sent === true;
    });
    assert.equal(served(record).filter((c) => c.method === "Notify").length, 1);
  } finally {
    if (session) await command(base, "DELETE", `/session/${session}`).catch(() => {});
    await stopDriver(proc);
    await bus.stop();
    await backend.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
