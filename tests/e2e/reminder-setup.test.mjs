// Setting reminders up in headless Chromium against `brindle serve` and a throwaway backend: the
// dashboard's notification card asking the browser, and the reminder dialog's custom date, which
// takes today for a time still to come and refuses a moment already past, in the page and in the core.
import assert from "node:assert/strict";
import { test } from "node:test";

import { showMonth } from "./support/date-picker.mjs";
import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let serve;
const suite = signedInSuite({ ready: (started) => ({ serve } = started) });

const PAST = "Ce moment est déjà passé : choisissez une date et une heure à venir";
const pad = (n) => String(n).padStart(2, "0");
const dayOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const timeOf = (d) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
const card = (page, title) => page.locator(`[data-task-card="${title}"]`);

async function expectToast(page, text) {
  await page.locator("[data-sonner-toast]").filter({ hasText: text }).first().waitFor();
}

/** Opens the "Nouveau rappel" dialog of a new task's card on /tasks. */
async function openReminderDialog(page, title) {
  await ipc(page, "plugin:tasks|addTask", { task: { title } });
  await page.goto(serve.origin + "/tasks");
  await card(page, title).waitFor();
  await card(page, title).getByRole("button", { name: "Actions", exact: true }).last().click();
  await page.getByRole("menuitem", { name: "Gérer rappels" }).click();
  await card(page, title).getByRole("region", { name: "Rappels" }).getByRole("button", { name: "Ajouter" }).click();
  const dialog = page.getByRole("dialog", { name: "Nouveau rappel" });
  await dialog.getByText(`Définissez un rappel pour cette tâche : ${title}`).waitFor();
  return dialog;
}

/** Chooses `at`'s day and minute in the dialog and asks to add the reminder. */
async function chooseAndAdd(dialog, at) {
  await showMonth(dialog, dayOf(at));
  await dialog.locator(`[data-day="${dayOf(at)}"]`).click();
  await dialog.getByLabel("Heure").fill(timeOf(at));
  await dialog.getByRole("button", { name: "Ajouter le rappel" }).click();
}

const reminders = async (page) => (await ipc(page, "plugin:reminders|state")).list;

test("reminders: the custom date takes today at a time to come and refuses a moment already past", async () => {
  const { page } = await suite.signUp();
  const dialog = await openReminderDialog(page, "Passer à la banque");

  // Today can be chosen; the days before it cannot.
  const now = new Date();
  const today = dialog.locator(`[data-day="${dayOf(now)}"]`);
  assert.equal(await today.isDisabled(), false, "today is offered");
  const yesterday = dialog.locator(`[data-day="${dayOf(new Date(now.getTime() - 86_400_000))}"]`);
  if (await yesterday.count()) assert.equal(await yesterday.isDisabled(), true, "yesterday is not");

  // Today at midnight has passed: a French message, the dialog keeps what was chosen, nothing is written.
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  await chooseAndAdd(dialog, midnight);
  await expectToast(page, PAST);
  assert.ok(await dialog.isVisible(), "the dialog stays open");
  assert.equal(await dialog.getByLabel("Heure").inputValue(), "00:00");
  assert.equal(await dialog.locator(`[data-day="${dayOf(midnight)}"]`).getAttribute("aria-pressed"), "true");
  assert.deepEqual(await reminders(page), []);

  // A few minutes from now (today, but in the last minutes of a day): added for that very minute.
  const later = new Date(Date.now() + 3 * 60_000);
  await chooseAndAdd(dialog, later);
  await expectToast(page, "Rappel ajouté avec succès");
  await dialog.waitFor({ state: "hidden" });
  const [added] = await eventually(async () => {
    const list = await reminders(page);
    return list.length === 1 ? list : null;
  }, "the reminder stored");
  const expected = new Date(later);
  expected.setSeconds(0, 0);
  assert.equal(Date.parse(added.reminder_time), expected.getTime());
  assert.equal(added.notification_type, "browser");
  assert.equal(added.is_sent, false);
  await card(page, "Passer à la banque").locator("[data-reminder]").first().waitFor();

  // The core refuses a moment already past by itself, with its own code, and writes nothing.
  await assert.rejects(
    ipc(page, "plugin:reminders|addReminder", {
      reminder: { task_id: added.task_id, reminder_time: new Date(Date.now() - 60_000).toISOString() },
    }),
    (error) => error.code === "reminder_time_past" && /already passed/.test(error.message),
  );
  assert.equal((await reminders(page)).length, 1);
});

test("reminders: a page whose clock is behind is told in French when the core finds the moment past", async () => {
  const { page } = await suite.signUp();
  // This page's clock is ten minutes behind the machine's: a moment five minutes ago still lies
  // ahead for the page, not for the core.
  await page.clock.install({ time: new Date(Date.now() - 10 * 60_000) });
  await page.reload();
  const dialog = await openReminderDialog(page, "Relancer le fournisseur");
  await chooseAndAdd(dialog, new Date(Date.now() - 5 * 60_000));
  await expectToast(page, PAST);
  assert.ok(await dialog.isVisible(), "the dialog stays open");
  assert.deepEqual(await reminders(page), []);
});

test("notification card: in a browser it asks the browser, and says what the browser answered", async () => {
  const { context, page } = await suite.signUp();
  // Not yet asked: the card offers to allow; the browser's refusal is shown as such.
  const ask = page.getByRole("region", { name: "Activer les notifications" });
  await ask.waitFor();
  await ask.getByRole("button", { name: "Autoriser les notifications" }).click();
  const blocked = page.getByRole("region", { name: "Notifications bloquées" });
  await blocked.waitFor();
  assert.match(await blocked.textContent(), /modifiez les paramètres de votre navigateur/);
  await expectToast(page, "Permission refusée");

  // Allowed by the browser: the card says so and offers nothing more.
  await context.grantPermissions(["notifications"], { origin: serve.origin });
  await page.reload();
  const on = page.getByRole("region", { name: "Notifications activées" });
  await on.waitFor();
  assert.match(await on.textContent(), /Vous recevrez des rappels pour vos tâches importantes/);
  assert.equal(await page.getByRole("button", { name: "Autoriser les notifications" }).count(), 0);
});
