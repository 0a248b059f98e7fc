// System notifications in a browser (serve mode): due reminders and the end of a Pomodoro phase
// reach the open page through its event stream and are shown with the browser's Notification API.
// Headless Chromium against `brindle serve` and a throwaway backend; the core's delivery checks
// run on their own schedule (once a minute), so these tests wait for real deliveries.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, ipc, signedInSuite } from "./support/session.mjs";

const suite = signedInSuite();

// Long enough for a delivery check (one a minute) to come round, with room to spare.
const deliveryWait = 150000;

/**
 * A signed-in page that may show notifications from now on. Every notification the page shows (the
 * real Notification constructor, observed on its way) and every sound it starts are recorded in
 * `shown` and `played`, across reloads.
 */
async function pageAllowingNotifications() {
  const { context, page } = await suite.signUp();
  const shown = [];
  const played = [];
  await context.grantPermissions(["notifications"], { origin: suite.serve.origin });
  await context.exposeBinding("__brindleShown", (_source, n) => void shown.push(n));
  await context.exposeBinding("__brindlePlayed", (_source, src) => void played.push(src));
  await context.addInitScript(() => {
    const Shown = window.Notification;
    window.Notification = class extends Shown {
      constructor(title, options = {}) {
        super(title, options);
        window.__brindleShown({ title, body: options.body ?? "", tag: options.tag ?? "", at: Date.now() });
      }
    };
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (...args) {
      window.__brindlePlayed(this.currentSrc || this.src);
      return play.apply(this, args);
    };
  });
  await ipc(page, "plugin:sync|setOnline", { online: true });
  return { page, shown, played };
}

async function openNotes(page) {
  await page.goto(suite.serve.origin + "/notes");
  await page.getByRole("button", { name: "Mon compte" }).waitFor();
}

const taskTag = (id) => `task-reminder-${id}`;

async function remind(page, taskId, at) {
  await ipc(page, "plugin:reminders|addReminder", {
    reminder: { task_id: taskId, reminder_time: new Date(at).toISOString(), notification_type: "browser", is_sent: false, is_dismissed: false },
  });
}

test("browser: due reminders are shown once each, never before their time, and not again after a reload", { timeout: 3 * deliveryWait }, async () => {
  const { page, shown } = await pageAllowingNotifications();
  const soon = await ipc(page, "plugin:tasks|addTask", { task: { title: "Appeler le fournisseur" } });
  const passed = await ipc(page, "plugin:tasks|addTask", { task: { title: "Relancer le devis" } });
  // A reminder cannot be set in the past: the second one is set a second ahead, and its time has
  // passed when /notes opens.
  const passedAt = Date.now() + 1000;
  const soonAt = Date.now() + 15000;
  await remind(page, passed, passedAt);
  await remind(page, soon, soonAt);
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, passedAt - Date.now()) + 100));
  await openNotes(page);

  const byTag = (tag) => shown.filter((n) => n.tag === tag);
  await eventually(() => byTag(taskTag(soon)).length > 0 && byTag(taskTag(passed)).length > 0, "both reminders shown", deliveryWait);
  const [first] = byTag(taskTag(soon));
  assert.equal(first.title, "⏰ Rappel: Appeler le fournisseur");
  assert.equal(first.body, "Une tâche nécessite votre attention");
  assert.ok(first.at >= soonAt, `shown ${soonAt - first.at} ms before its time`);
  assert.equal(byTag(taskTag(passed))[0].title, "⏰ Rappel: Relancer le devis");
  assert.ok(byTag(taskTag(passed))[0].at >= passedAt);
  const { list } = await ipc(page, "plugin:reminders|state");
  assert.deepEqual(list.map((r) => r.is_sent), [true, true], "both marked sent");

  // After a reload, a further reminder is shown: the check that shows it would have shown the
  // first two again, had they not been marked sent.
  await page.reload();
  await page.getByRole("button", { name: "Mon compte" }).waitFor();
  const later = await ipc(page, "plugin:tasks|addTask", { task: { title: "Envoyer le compte rendu" } });
  await remind(page, later, Date.now() + 1000);
  await eventually(() => byTag(taskTag(later)).length > 0, "the reminder set after the reload shown", deliveryWait);
  assert.deepEqual(
    shown.map((n) => n.tag).sort(),
    [taskTag(soon), taskTag(passed), taskTag(later)].sort(),
    "each reminder shown exactly once",
  );
});

test("browser: the end of a Pomodoro phase is shown and sounded on the open page", { timeout: 2 * deliveryWait }, async () => {
  const { page, shown, played } = await pageAllowingNotifications();
  await openNotes(page);
  // One core serves the whole suite: the timer starts idle, with the shortest break the settings allow.
  await ipc(page, "plugin:pomodoro|reset");
  await ipc(page, "plugin:pomodoro|updateSettings", { changes: { shortBreakDuration: 1, soundEnabled: true, notificationsEnabled: true } });
  const startedAt = Date.now();
  await ipc(page, "plugin:pomodoro|startBreak", { type: "short" });

  await eventually(() => shown.some((n) => n.tag === "pomodoro-phase"), "the end of the break shown", deliveryWait);
  const [end] = shown.filter((n) => n.tag === "pomodoro-phase");
  assert.equal(end.title, "☕ Pause terminée !");
  assert.equal(end.body, "Prêt à reprendre le travail ?");
  assert.ok(end.at >= startedAt + 60000, "shown before the break's minute was over");
  // The end signal reaches the page too: it plays the end sound.
  await eventually(() => played.some((src) => src.endsWith("/sounds/pomodoro-complete.mp3")), "the end sound played");
  assert.equal(shown.filter((n) => n.tag === "pomodoro-phase").length, 1);
});
