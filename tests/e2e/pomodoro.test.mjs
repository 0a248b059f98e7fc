// The Pomodoro timer, the reminder panel and the statistics page in headless Chromium against
// `brindle serve` and a throwaway backend. The timer counts in the core, so it survives the page.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let serve;
const suite = signedInSuite({ ready: (started) => ({ serve } = started) });

const card = (page, title) => page.locator(`[data-task-card="${title}"]`);
const seconds = (text) => {
  const [m, s] = text.split(":").map(Number);
  return m * 60 + s;
};

async function expectToast(page, text) {
  await page.locator("[data-sonner-toast]").filter({ hasText: text }).first().waitFor();
}

async function openTasksWith(title) {
  const session = await suite.signUp();
  const { page } = session;
  await ipc(page, "plugin:sync|setOnline", { online: true });
  // One core serves the whole suite: every test starts from an idle timer.
  await ipc(page, "plugin:pomodoro|reset");
  await ipc(page, "plugin:tasks|addTask", { task: { title } });
  await page.goto(serve.origin + "/tasks");
  await card(page, title).waitFor();
  return session;
}

async function cardAction(page, title, action) {
  await card(page, title).getByRole("button", { name: "Actions", exact: true }).last().click();
  await page.getByRole("menuitem", { name: action }).click();
}

test("pomodoro: started from a task card, it keeps counting on another page and its stopped session shows in the statistics", async () => {
  const { page } = await openTasksWith("Écrire le chapitre 3");
  await cardAction(page, "Écrire le chapitre 3", "Démarrer Pomodoro");
  await expectToast(page, "Pomodoro démarré");
  await page.getByText('Timer démarré pour "Écrire le chapitre 3"').waitFor();
  const widget = page.getByTestId("pomodoro-widget").first();
  await widget.waitFor();
  assert.equal(await widget.getAttribute("data-status"), "work");

  // Another page: the header's widget shows the same running phase, and it counts down.
  await page.goto(serve.origin + "/notes");
  const time = page.getByTestId("pomodoro-time").first();
  await time.waitFor();
  const first = seconds(await time.textContent());
  assert.ok(first <= 25 * 60 && first > 20 * 60, `time left ${first}`);
  await eventually(async () => seconds(await time.textContent()) < first, "the widget counting down", 15000);

  // Pause and resume from the widget, then the focus overlay's stop.
  await page.getByRole("button", { name: "Pause" }).first().click();
  await eventually(async () => (await page.getByTestId("pomodoro-widget").first().getAttribute("data-status")) === "paused", "pausing");
  await page.getByRole("button", { name: "Reprendre" }).first().click();
  await eventually(async () => (await page.getByTestId("pomodoro-widget").first().getAttribute("data-status")) === "work", "resuming");
  await page.getByRole("button", { name: "Mode Focus" }).first().click();
  const overlay = page.getByRole("dialog", { name: "Focus" });
  await overlay.getByText("Focus Time").waitFor();
  await overlay.getByText("Working on task...").waitFor();
  await overlay.getByRole("button", { name: "Stop Session" }).click();
  await overlay.getByText("Ready", { exact: true }).waitFor();
  await page.keyboard.press("Escape");
  await overlay.waitFor({ state: "hidden" });

  // The interrupted session (one minute begun) is on the statistics page.
  await page.goto(serve.origin + "/pomodoro");
  await page.getByRole("heading", { name: "Statistiques Pomodoro" }).waitFor();
  const recent = page.locator("[data-session]");
  await recent.first().waitFor();
  assert.equal(await recent.count(), 1);
  assert.match(await recent.first().textContent(), /1 minutes.*Interrompue/);
  assert.match(await page.getByTestId("stat-total").textContent(), /Total sessions1/);
  assert.match(await page.getByTestId("stat-completion").textContent(), /0%0\/1 complétées/);
  await page.getByText("Activité des 7 derniers jours").waitFor();
  await page.getByText("Sessions complétées vs interrompues").waitFor();
  await page.getByText("Minutes de travail par jour").waitFor();
  // The completion card shows its rate and what it is made of, in the middle of its ring.
  const chart = page.getByTestId("completion-chart");
  assert.equal(await chart.getByTestId("completion-figure").textContent(), "0%");
  await chart.getByText("0/1 complétées").waitFor();
  await chart.locator(".recharts-pie").waitFor();
});

test("pomodoro: the palette starts a phase and opens the statistics; with no session they say so", async () => {
  const { page } = await openTasksWith("Tâche du jour");
  await page.keyboard.press("Control+k");
  await page.getByPlaceholder("Type a command or search...").fill("start pomo");
  await page.getByRole("option", { name: "Start Pomodoro Timer" }).click();
  await page.waitForURL(/\/pomodoro$/);
  await page.getByText("Aucune session enregistrée. Commencez votre premier Pomodoro !").waitFor();
  assert.match(await page.getByTestId("stat-completion").textContent(), /0%/);
  // The charts arrive a moment after the figures (their code loads on demand).
  await page.getByTestId("completion-figure").waitFor();
  assert.equal(await page.getByTestId("completion-figure").textContent(), "0%");
  await page.getByTestId("completion-chart").getByText("Aucune session").waitFor();
  await page.getByTestId("pomodoro-widget").first().waitFor();
  const state = await ipc(page, "plugin:pomodoro|state");
  assert.equal(state.status, "work");
  assert.equal(state.currentTaskId, null);
  await ipc(page, "plugin:pomodoro|stop");
});

test("reminders: the panel of a task card adds, lists and removes reminders", async () => {
  const { page } = await openTasksWith("Renouveler le passeport");
  await cardAction(page, "Renouveler le passeport", "Gérer rappels");
  const panel = card(page, "Renouveler le passeport").getByRole("region", { name: "Rappels" });
  await panel.getByText("Aucun rappel configuré").waitFor();
  await panel.getByRole("button", { name: "Ajouter" }).click();
  const dialog = page.getByRole("dialog", { name: "Nouveau rappel" });
  await dialog.getByText("Définissez un rappel pour cette tâche : Renouveler le passeport").waitFor();
  assert.ok(await dialog.getByRole("button", { name: "Ajouter le rappel" }).isDisabled());
  await dialog.getByRole("button", { name: "Demain" }).click();
  await expectToast(page, "Rappel dans 24h ajouté");
  await dialog.getByRole("button", { name: "Annuler" }).click();
  await dialog.waitFor({ state: "hidden" });
  await panel.locator("[data-reminder]").first().waitFor();
  const [stored] = (await ipc(page, "plugin:reminders|state")).list;
  assert.equal(stored.notification_type, "browser");
  assert.equal(stored.is_sent, false);
  const ahead = Date.parse(stored.reminder_time) - Date.now();
  assert.ok(ahead > 23.9 * 3600_000 && ahead <= 24 * 3600_000, `due in ${ahead} ms`);

  await panel.getByRole("button", { name: "Supprimer le rappel" }).click();
  await expectToast(page, "Rappel supprimé");
  await panel.getByText("Aucun rappel configuré").waitFor();
  await eventually(async () => (await ipc(page, "plugin:reminders|state")).list.length === 0, "the reminder gone from the store");
  await cardAction(page, "Renouveler le passeport", "Masquer rappels");
  await panel.waitFor({ state: "hidden" });
});
