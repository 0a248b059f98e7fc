// The recurrence dialog west of UTC (Los Angeles), in headless Chromium against `brindle serve`:
// an end date comes back as the day that was chosen, a cancelled opening leaves nothing behind,
// and the number of occurrences stops at 999.
import assert from "node:assert/strict";
import { test } from "node:test";

import { pickDay, pickerButton } from "./support/date-picker.mjs";
import { taskNamed } from "./support/records.mjs";
import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let serve;
const suite = signedInSuite({ ready: (started) => ({ serve } = started) });

const zone = "America/Los_Angeles";

test("west of UTC, an end date is edited as the day chosen, and a cancelled dialog keeps none of its edits", async () => {
  const { page } = await suite.signUp({ timezoneId: zone });
  assert.equal(await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone), zone);
  await page.goto(serve.origin + "/tasks");
  await page.getByRole("heading", { name: "Mes Tâches" }).waitFor();
  await ipc(page, "plugin:sync|setOnline", { online: true });

  await page.getByRole("button", { name: "Nouvelle tâche" }).click();
  const form = page.getByRole("dialog", { name: "Créer une nouvelle tâche" });
  await form.getByLabel("Titre *").fill("Relevé quotidien");
  await form.getByRole("button", { name: "Ajouter une récurrence" }).click();
  const dialog = page.getByRole("dialog", { name: "Récurrence" });
  await dialog.getByLabel("Répéter cet événement").check();
  await dialog.getByLabel("Fréquence").selectOption("daily");
  await dialog.getByLabel("À une date précise").check();
  await pickDay(page, dialog, "Date de fin", "2030-03-15");
  await dialog.getByText("Quotidien, jusqu'au 15/03/2030").waitFor();
  await dialog.getByRole("button", { name: "Enregistrer" }).click();
  await form.getByText("Quotidien, jusqu'au 15/03/2030").waitFor();
  await form.getByRole("button", { name: "Créer la tâche" }).click();
  await form.waitFor({ state: "hidden" });

  const stored = await eventually(
    async () => taskNamed(page, "Relevé quotidien"),
    "the recurring task",
  );
  // The end is the last second of 15 March in Los Angeles (UTC-7 by then).
  assert.match(stored.recurrence_rule, /\nRRULE:FREQ=DAILY;INTERVAL=1;UNTIL=20300316T065959Z$/);

  // Editing: the rule is read back with its end day, which the picker shows as that same day.
  await page.locator('[data-task-card="Relevé quotidien"]').getByRole("button", { name: "Relevé quotidien" }).click();
  const details = page.getByRole("dialog", { name: "Relevé quotidien" });
  await details.getByRole("button", { name: "Modifier" }).click();
  const edit = page.getByRole("dialog", { name: "Modifier la tâche" });
  await edit.getByText("Quotidien, jusqu'au 15/03/2030").waitFor();
  await edit.getByRole("button", { name: "Modifier", exact: true }).click();
  await dialog.waitFor();
  assert.equal(await pickerButton(dialog, "Date de fin").textContent(), "15 mars 2030");

  // Edits of an opening that is cancelled are gone at the next opening.
  await dialog.getByLabel("Fréquence").selectOption("weekly");
  await dialog.getByLabel("Jamais").check();
  await dialog.getByText(/Aperçu: Hebdomadaire/).waitFor();
  await dialog.getByRole("button", { name: "Annuler" }).click();
  await dialog.waitFor({ state: "hidden" });
  await edit.getByText("Quotidien, jusqu'au 15/03/2030").waitFor();
  await edit.getByRole("button", { name: "Modifier", exact: true }).click();
  await dialog.waitFor();
  assert.equal(await dialog.getByLabel("Fréquence").inputValue(), "daily");
  assert.ok(await dialog.getByLabel("À une date précise").isChecked());
  assert.equal(await pickerButton(dialog, "Date de fin").textContent(), "15 mars 2030");
  await dialog.getByText("Quotidien, jusqu'au 15/03/2030").waitFor();

  // The number of occurrences stops at 999.
  await dialog.getByLabel("Après un nombre d'occurrences").check();
  await dialog.getByRole("spinbutton", { name: "Nombre d'occurrences" }).fill("5000");
  assert.equal(await dialog.getByRole("spinbutton", { name: "Nombre d'occurrences" }).inputValue(), "999");
  await dialog.getByText("Quotidien, 999 fois").waitFor();
  await dialog.getByRole("button", { name: "Enregistrer" }).click();
  await edit.getByText("Quotidien, 999 fois").waitFor();
});
