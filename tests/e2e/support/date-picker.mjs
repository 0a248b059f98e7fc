// Choosing a day in the application's date picker: open it by its label, go to the month, click the day.

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/** The picker's button named `label` inside `scope` (its name is the label followed by what it shows). */
export const pickerButton = (scope, label) => scope.getByRole("button", { name: new RegExp(`^${escape(label)}( |$)`) });

/** Opens the picker `label` and returns its calendar panel. */
export async function openPicker(page, scope, label) {
  await pickerButton(scope, label).click();
  const panel = page.getByRole("dialog", { name: label, exact: true });
  await panel.waitFor();
  return panel;
}

/** Shows the month of `day` ("YYYY-MM-DD") in an open panel. */
export async function showMonth(panel, day) {
  const [year, month] = day.split("-").map(Number);
  await panel.getByLabel("Année", { exact: true }).selectOption(String(year));
  await panel.getByLabel("Mois", { exact: true }).selectOption(String(month - 1));
}

/** Chooses `day` ("YYYY-MM-DD") in the picker `label`; the panel closes. */
export async function pickDay(page, scope, label, day) {
  const panel = await openPicker(page, scope, label);
  await showMonth(panel, day);
  await panel.locator(`[data-day="${day}"]`).click();
  await panel.waitFor({ state: "hidden" });
}
