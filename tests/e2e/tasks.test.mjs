// The tasks page in headless Chromium against `brindle serve` and a throwaway backend: the form,
// the cards and their dialogs, the list's filters and sort, recurrence, and offline creation.
import assert from "node:assert/strict";
import { test } from "node:test";

import { openPicker, pickDay, pickerButton, showMonth } from "./support/date-picker.mjs";
import { taskNamed, tasksOf } from "./support/records.mjs";
import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let backend;
let serve;
let browser;
const suite = signedInSuite({
  prepare: () => {
    // A low AI call limit per user and minute, so that the suite can reach it.
    process.env.BRINDLE_AI_RATE_LIMIT = "6";
    // No Git service answers here: linked items show as plain links.
    process.env.BRINDLE_GITHUB_API_URL = "http://127.0.0.1:9";
  },
  ready: (started) => ({ backend, serve, browser } = started),
});

async function openTasks() {
  const session = await suite.signUp();
  await session.page.goto(serve.origin + "/tasks");
  await session.page.getByRole("heading", { name: "Mes Tâches" }).waitFor();
  // One core serves the whole suite: start every test online.
  await ipc(session.page, "plugin:sync|setOnline", { online: true });
  return session;
}

const card = (page, title) => page.locator(`[data-task-card="${title}"]`);
const cardTitles = (page) => page.locator("[data-task-card]").evaluateAll((cards) => cards.map((c) => c.dataset.taskCard));
// The grid shows the core's answer to the latest filters once it lands: the cards are awaited.
async function expectCards(page, expected, what = "the cards", arrange = (titles) => titles) {
  let last;
  try {
    await eventually(async () => JSON.stringify((last = arrange(await cardTitles(page)))) === JSON.stringify(expected), what, 5000);
  } catch {
    assert.deepEqual(last, expected, what);
  }
}
const storeTask = taskNamed;

async function expectToast(page, text) {
  await page.locator("[data-sonner-toast]").filter({ hasText: text }).first().waitFor();
}

async function createThroughForm(page, { title, description, priority, dueDate }) {
  await page.getByRole("button", { name: "Nouvelle tâche" }).click();
  const dialog = page.getByRole("dialog", { name: "Créer une nouvelle tâche" });
  await dialog.getByLabel("Titre *").fill(title);
  if (description) await dialog.getByLabel("Description").fill(description);
  if (priority) await dialog.getByLabel("Priorité *").selectOption({ label: priority });
  if (dueDate) await pickDay(page, dialog, "Date d'échéance (optionnelle)", dueDate);
  await dialog.getByRole("button", { name: "Créer la tâche" }).click();
  await dialog.waitFor({ state: "hidden" });
}

// The card has two menus named "Actions": the three dots (view, edit, delete) first, then the
// labelled button (AI, organisation).
async function cardAction(page, title, action) {
  const menus = card(page, title).getByRole("button", { name: "Actions", exact: true });
  await (["Voir les détails", "Modifier", "Supprimer"].includes(action) ? menus.first() : menus.last()).click();
  await page.getByRole("menuitem", { name: action }).click();
}

test("tasks: create through the form, edit, view the details, complete (a parent with its last sub-task), delete", async () => {
  const { page } = await openTasks();
  // A new user, with no task at all, is invited to create one whatever the tab.
  for (const tab of ["Non terminé", "Tous"]) {
    await page.getByRole("tab", { name: tab, exact: true }).click();
    await page.getByText("Aucune tâche", { exact: true }).waitFor();
    await page.getByText("Commencez par créer votre première tâche pour organiser votre travail.").waitFor();
    assert.equal(await page.getByText("Aucune tâche trouvée").count(), 0, tab);
  }
  await page.getByRole("button", { name: "Créer une tâche" }).click();
  const invited = page.getByRole("dialog", { name: "Créer une nouvelle tâche" });
  await invited.getByRole("button", { name: "Annuler" }).click();
  await invited.waitFor({ state: "hidden" });

  // The form refuses a blank or overlong title and keeps the dialog open.
  await page.getByRole("button", { name: "Nouvelle tâche" }).click();
  const dialog = page.getByRole("dialog", { name: "Créer une nouvelle tâche" });
  await dialog.getByText("Ajoutez une nouvelle tâche à votre liste de choses à faire.").waitFor();
  assert.equal(await dialog.getByLabel("Titre *").getAttribute("placeholder"), "Ex: Terminer la présentation client");
  await dialog.getByRole("button", { name: "Créer la tâche" }).click();
  await dialog.getByText("Le titre est requis").waitFor();
  await dialog.getByLabel("Titre *").fill("x".repeat(201));
  await dialog.getByRole("button", { name: "Créer la tâche" }).click();
  await dialog.getByText("Maximum 200 caractères").waitFor();
  // Time blocking: a start with no end gets the end one hour later; the end must follow the start.
  await dialog.getByRole("switch", { name: "Time blocking" }).check();
  await dialog.getByRole("button", { name: "Créer la tâche" }).click();
  await dialog.getByText("Heure de début requise").waitFor();
  await dialog.getByText("Heure de fin requise").waitFor();
  await pickDay(page, dialog, "Heure de début", "2030-03-04");
  assert.equal(await dialog.getByLabel("Heure de début (heure)").inputValue(), "09:00");
  assert.equal(await pickerButton(dialog, "Heure de fin").textContent(), "4 mars 2030");
  assert.equal(await dialog.getByLabel("Heure de fin (heure)").inputValue(), "10:00");
  // The calendar is French, weeks start on Monday, and the end cannot fall before the start.
  const endPanel = await openPicker(page, dialog, "Heure de fin");
  assert.deepEqual(await endPanel.locator("th").allTextContents(), ["lun.", "mar.", "mer.", "jeu.", "ven.", "sam.", "dim."]);
  assert.equal(await endPanel.getByRole("group").getAttribute("aria-label"), "mars 2030");
  assert.equal(await endPanel.getByRole("button", { name: "lundi 4 mars 2030" }).getAttribute("aria-pressed"), "true");
  assert.ok(await endPanel.locator('[data-day="2030-03-03"]').isDisabled());
  assert.ok(await endPanel.getByRole("button", { name: "Mois précédent" }).isDisabled());
  // Keys move the focused day, never before the earliest one, and across months.
  // The chosen day has the focus when the calendar opens.
  const focusedDay = () => page.evaluate(() => document.activeElement?.getAttribute("data-day"));
  assert.equal(await focusedDay(), "2030-03-04");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  assert.equal(await focusedDay(), "2030-03-06");
  for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowLeft");
  assert.equal(await focusedDay(), "2030-03-04");
  await page.keyboard.press("PageDown");
  assert.equal(await focusedDay(), "2030-04-04");
  assert.equal(await endPanel.getByRole("group").getAttribute("aria-label"), "avril 2030");
  await page.keyboard.press("Escape");
  await endPanel.waitFor({ state: "hidden" });
  assert.equal(await dialog.getByText("Heure de début requise").count(), 0, "checked again on change");
  await dialog.getByLabel("Heure de début (heure)").fill("10:00");
  await dialog.getByText("L'heure de fin doit être après l'heure de début").waitFor();
  await dialog.getByLabel("Heure de fin (heure)").fill("11:00");
  await dialog.getByText("L'heure de fin doit être après l'heure de début").waitFor({ state: "detached" });
  await dialog.getByLabel("Toute la journée").check();
  assert.equal(await dialog.getByLabel("Heure de début (heure)").inputValue(), "00:00");
  assert.equal(await dialog.getByLabel("Heure de fin (heure)").inputValue(), "23:59");
  await dialog.getByRole("switch", { name: "Time blocking" }).uncheck();
  await dialog.getByRole("button", { name: "Annuler" }).click();
  await dialog.waitFor({ state: "hidden" });

  await createThroughForm(page, { title: "Préparer la démo", description: "Slides\net script", priority: "Haute", dueDate: "2030-03-05" });
  const demo = card(page, "Préparer la démo");
  await demo.getByText("Haute").waitFor();
  const created = await storeTask(page, "Préparer la démo");
  assert.equal(created.status, "todo");
  assert.equal(created.priority, "high");
  assert.equal(created.ai_generated, false);
  assert.equal(new Date(created.due_date).getTime(), new Date(2030, 2, 5).getTime(), "a day without time is local midnight");

  // Edit from the card menu.
  await cardAction(page, "Préparer la démo", "Modifier");
  const edit = page.getByRole("dialog", { name: "Modifier la tâche" });
  await edit.getByText("Mettez à jour les informations de votre tâche.").waitFor();
  assert.equal(await edit.getByLabel("Titre *").inputValue(), "Préparer la démo");
  await edit.getByLabel("Titre *").fill("Préparer la démo client");
  await edit.getByLabel("Statut *").selectOption({ label: "En cours" });
  await edit.getByRole("button", { name: "Mettre à jour" }).click();
  await edit.waitFor({ state: "hidden" });
  await card(page, "Préparer la démo client").waitFor();
  const edited = await storeTask(page, "Préparer la démo client");
  assert.equal(edited.id, created.id);
  assert.equal(edited.status, "in-progress");

  // The detail dialog.
  await card(page, "Préparer la démo client").getByRole("button", { name: "Préparer la démo client" }).click();
  const details = page.getByRole("dialog", { name: "Préparer la démo client" });
  await details.getByText("Priorité Haute").waitFor();
  await details.getByText("En cours").waitFor();
  assert.equal(await details.getByText(/^Slides/).evaluate((el) => el.innerText), "Slides\net script");
  await details.getByText(/^Créée le /).waitFor();
  await details.getByRole("button", { name: "Fermer" }).click();

  // A parent completes with its last open sub-task.
  const parentId = await ipc(page, "plugin:tasks|addTask", { task: { title: "Parent", status: "todo", priority: "medium" } });
  for (const title of ["Sous-tâche A", "Sous-tâche B"])
    await ipc(page, "plugin:tasks|addTask", { task: { title, status: "todo", priority: "low", parent_task_id: parentId } });
  await page.getByRole("tab", { name: "Non terminé" }).click();
  await card(page, "Sous-tâche A").getByLabel("Statut de Sous-tâche A").selectOption("done");
  await card(page, "Sous-tâche A").waitFor({ state: "detached" }); // "Non terminé" hides it
  assert.equal((await storeTask(page, "Parent")).status, "todo");
  await card(page, "Sous-tâche B").getByLabel("Statut de Sous-tâche B").selectOption("done");
  await eventually(async () => (await storeTask(page, "Parent")).status === "done", "the parent completed");
  assert.ok((await storeTask(page, "Parent")).completed_at);
  await card(page, "Parent").waitFor({ state: "detached" });
  await page.getByRole("tab", { name: "Terminé", exact: true }).click();
  await expectCards(page, ["Parent", "Sous-tâche A", "Sous-tâche B"], "the done tasks", (titles) => titles.sort());

  // Delete through the confirmation.
  await page.getByRole("tab", { name: "Tous", exact: true }).click();
  await cardAction(page, "Préparer la démo client", "Supprimer");
  const confirm = page.getByRole("dialog", { name: "Supprimer la tâche" });
  await confirm.getByText("Êtes-vous sûr de vouloir supprimer cette tâche ? Cette action est irréversible.").waitFor();
  await confirm.getByRole("button", { name: "Supprimer" }).click();
  await confirm.waitFor({ state: "hidden" });
  await card(page, "Préparer la démo client").waitFor({ state: "detached" });
  assert.equal(await storeTask(page, "Préparer la démo client"), undefined);
});

test("the list: status tabs, priority, date range on local days, case-insensitive search, stable sorts", async () => {
  const { page } = await openTasks();
  const now = new Date();
  const at = (days, h, m) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, h, m).toISOString();
  const rows = [
    { title: "Alpha rapport", priority: "high", status: "todo", due_date: at(0, 23, 30) },
    { title: "Beta", priority: "low", status: "in-progress", description: "contient le mot RAPPORT" },
    { title: "Gamma", priority: "high", status: "done", due_date: at(40, 12, 0) },
    { title: "Delta", priority: "medium", status: "todo", due_date: at(1, 0, 0) },
  ];
  // Created one after the other, so the latest update comes last.
  for (const task of rows) {
    await ipc(page, "plugin:tasks|addTask", { task });
    await new Promise((r) => setTimeout(r, 15));
  }
  await card(page, "Delta").waitFor();
  await expectCards(page, ["Delta", "Beta", "Alpha rapport"]);

  await page.getByRole("tab", { name: "Tous", exact: true }).click();
  await expectCards(page, ["Delta", "Gamma", "Beta", "Alpha rapport"]);
  await page.getByLabel("Trier par").selectOption({ label: "Priorité" });
  await expectCards(page, ["Gamma", "Alpha rapport", "Delta", "Beta"], "equal weights keep the date order");
  await page.getByLabel("Trier par").selectOption({ label: "Statut" });
  await expectCards(page, ["Delta", "Alpha rapport", "Beta", "Gamma"]);

  for (const [tab, expected] of [
    ["En cours", ["Beta"]],
    ["À faire", ["Delta", "Alpha rapport"]],
    ["Terminé", ["Gamma"]],
    ["Tous", ["Delta", "Alpha rapport", "Beta", "Gamma"]],
  ]) {
    await page.getByRole("tab", { name: tab, exact: true }).click();
    await expectCards(page, expected, tab);
  }

  await page.getByLabel("Priorité", { exact: true }).selectOption({ label: "Haute" });
  await expectCards(page, ["Alpha rapport", "Gamma"]);
  await page.getByLabel("Priorité", { exact: true }).selectOption({ label: "Toutes priorités" });

  // Today's range keeps the task due at 23:30 today and drops those without a due date.
  await page.getByRole("button", { name: "Aujourd'hui" }).click();
  await expectCards(page, ["Alpha rapport"]);
  await page.getByRole("button", { name: "Effacer" }).last().click(); // the range's, after the pickers' own
  assert.equal(await page.getByRole("button", { name: "Effacer" }).count(), 0);
  await expectCards(page, 4, "every task again", (titles) => titles.length);

  await page.getByPlaceholder("Rechercher une tâche...").fill("rapport");
  await expectCards(page, ["Alpha rapport", "Beta"], "title or description, any case");
  await page.getByPlaceholder("Rechercher une tâche...").fill("  introuvable ");
  await page.getByText("Aucune tâche trouvée").waitFor();
  await page.getByText("Essayez de modifier vos filtres ou votre recherche.").waitFor();
});

test("a weekly recurrence is described, stored as a rule, and kept when the task is edited", async () => {
  const { page } = await openTasks();
  await page.getByRole("button", { name: "Nouvelle tâche" }).click();
  const form = page.getByRole("dialog", { name: "Créer une nouvelle tâche" });
  await form.getByLabel("Titre *").fill("Point hebdo");
  await form.getByRole("button", { name: "Ajouter une récurrence" }).click();
  const dialog = page.getByRole("dialog", { name: "Récurrence" });
  await dialog.getByText("Aucune récurrence").waitFor();
  await dialog.getByLabel("Répéter cet événement").check();
  // Start from no day at all, then Monday and Wednesday.
  for (const day of await dialog.locator("button[aria-pressed=true]").all()) await day.click();
  await dialog.getByText("Sélectionnez au moins un jour").waitFor();
  assert.ok(await dialog.getByRole("button", { name: "Enregistrer" }).isDisabled());
  await dialog.getByRole("button", { name: "Mer", exact: true }).click();
  await dialog.getByRole("button", { name: "Lun", exact: true }).click();
  await dialog.getByLabel("Après un nombre d'occurrences").check();
  await dialog.getByText("Hebdomadaire le Lun, Mer, 10 fois").waitFor();
  await dialog.getByRole("button", { name: "Enregistrer" }).click();
  await form.getByText("Hebdomadaire le Lun, Mer, 10 fois").waitFor();
  await form.getByRole("button", { name: "Créer la tâche" }).click();
  await form.waitFor({ state: "hidden" });

  const stored = await eventually(() => storeTask(page, "Point hebdo"), "the recurring task");
  assert.match(stored.recurrence_rule, /^DTSTART:\d{8}T\d{6}Z\nRRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,WE;COUNT=10$/);

  await card(page, "Point hebdo").getByRole("button", { name: "Point hebdo" }).click();
  const details = page.getByRole("dialog", { name: "Point hebdo" });
  await details.getByText("Hebdomadaire le Lun, Mer, 10 fois").waitFor();
  await details.getByRole("button", { name: "Modifier" }).click();
  const edit = page.getByRole("dialog", { name: "Modifier la tâche" });
  await edit.getByText("Hebdomadaire le Lun, Mer, 10 fois").waitFor();
  await edit.getByLabel("Titre *").fill("Point hebdo équipe");
  await edit.getByRole("button", { name: "Mettre à jour" }).click();
  await expectToast(page, "Tâche mise à jour");
  const after = await storeTask(page, "Point hebdo équipe");
  assert.equal(after.recurrence_rule, stored.recurrence_rule, "an unchanged pattern keeps its first occurrence");
});

test("a task created offline shows at once, unsynchronised, and reaches the backend through Sync", async () => {
  const { page } = await openTasks();
  // The browser's offline mode would also cut the page from the local host; the core is told instead.
  await ipc(page, "plugin:sync|setOnline", { online: false });
  await createThroughForm(page, { title: "Hors ligne" });
  await card(page, "Hors ligne").getByText("Non synchronisé").waitFor();
  const { id } = await storeTask(page, "Hors ligne");
  const atBackend = () => backend.sql(`SELECT count(*) FROM public.tasks WHERE id = '${id}'`);
  assert.equal(await atBackend(), "0");

  await ipc(page, "plugin:sync|setOnline", { online: true });
  await page.getByTitle("Outils").click();
  await page.getByRole("dialog").getByRole("button", { name: /Sync/ }).click();
  await eventually(async () => (await atBackend()) === "1", "the task at the backend");
  await eventually(async () => (await storeTask(page, "Hors ligne")).synced === true, "the task synchronised");
});

test("a long list draws only the cards near the viewport", async () => {
  const { page } = await openTasks();
  await ipc(page, "plugin:sync|setOnline", { online: false });
  for (let i = 0; i < 90; i += 1) await ipc(page, "plugin:tasks|addTask", { task: { title: `Tâche ${i}` } });
  await page.locator('[data-task-count="90"]').waitFor();
  const drawn = await page.locator("[data-task-card]").count();
  assert.ok(drawn > 0 && drawn < 60, `${drawn} cards drawn`);
  await page.mouse.wheel(0, 30 * 256);
  await card(page, "Tâche 0").waitFor();
  await ipc(page, "plugin:sync|setOnline", { online: true });
});

test("AI: sub-tasks follow their parent, a done task cannot be split, prioritisation applies the chosen changes", async () => {
  const { page } = await openTasks();
  const parentId = await ipc(page, "plugin:tasks|addTask", {
    task: { title: "Organiser le salon", description: "Réserver la salle\nInviter les exposants\nPréparer les badges", priority: "high", tags: ["salon"] },
  });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Déjà fini", status: "done", priority: "low" } });
  await cardAction(page, "Organiser le salon", "Décomposer (Sous-tâches)");
  const toast = page.locator("[data-sonner-toast]").filter({ hasText: "Subtasks generated successfully" });
  await toast.waitFor();
  const line = await toast.getByText(/^Created \d+ subtasks/).textContent();
  assert.match(line, /^Created \d+ subtasks • \d+ tokens • ~€\d+\.\d{3}$/);
  const subtasks = (await tasksOf(page)).filter((t) => t.parent_task_id === parentId);
  assert.equal(subtasks.length, Number(/^Created (\d+)/.exec(line)[1]));
  for (const sub of subtasks) {
    assert.equal(sub.priority, "high");
    assert.equal(sub.status, "todo");
    assert.equal(sub.ai_generated, true);
    assert.deepEqual(sub.tags, ["salon"]);
  }

  await page.getByRole("tab", { name: "Tous", exact: true }).click();
  await card(page, "Déjà fini").getByRole("button", { name: "Actions", exact: true }).last().click();
  assert.equal(await page.getByRole("menuitem", { name: "Décomposer (Sous-tâches)" }).getAttribute("aria-disabled"), "true");
  await page.keyboard.press("Escape");

  await page.getByRole("button", { name: "AI Prioritize" }).click();
  const dialog = page.getByRole("dialog", { name: "AI Task Prioritization" });
  await dialog.getByText("Review and apply the suggested priority changes. Select which changes to apply.").waitFor();
  await expectToast(page, "Tasks prioritized successfully");
  const rows = await dialog.locator("[data-priority-row]").count();
  assert.ok(rows > 0, "suggestions for the open tasks");
  assert.equal(await dialog.locator('[data-priority-row="Déjà fini"]').count(), 0, "done tasks are not sent");
  await dialog.getByText(`Select all (${rows}/${rows})`).waitFor();
  await dialog.getByRole("checkbox", { name: /^Select all/ }).uncheck();
  assert.ok(await dialog.getByRole("button", { name: /^Apply/ }).isDisabled());
  await dialog.locator("[data-priority-row]").first().getByRole("checkbox").check();
  await dialog.getByRole("button", { name: "Apply (1)" }).click();
  await expectToast(page, "Priorities updated");
  await page.locator("[data-sonner-toast]").getByText("Updated 1 task", { exact: true }).waitFor();
  await dialog.waitFor({ state: "hidden" });
});

test("AI: a call over the rate limit shows the limit toast and changes nothing", async () => {
  const { page } = await openTasks();
  const id = await ipc(page, "plugin:tasks|addTask", { task: { title: "Limite" } });
  await eventually(async () => {
    try {
      await ipc(page, "plugin:taskAi|suggestPrompts", { taskId: id });
      return false;
    } catch (error) {
      return error.code === "rate_limited";
    }
  }, "the rate limit");
  await cardAction(page, "Limite", "Suggérer des prompts");
  await page.locator("[data-sonner-toast]").getByText("You have reached the API request limit. Please try again later.").waitFor();
  assert.deepEqual((await storeTask(page, "Limite")).ai_prompts ?? [], []);
});

test("the task form: its own submit is the first primary button and in sight without scrolling, wide and narrow", async () => {
  const { context } = await openTasks();
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    // A fresh page at each size, as a window of that size would open it.
    const page = await context.newPage();
    await page.setViewportSize(viewport);
    await page.goto(serve.origin + "/tasks");
    await page.getByRole("heading", { name: "Mes Tâches" }).waitFor();
    await page.getByRole("button", { name: "Nouvelle tâche" }).click();
    const form = page.getByRole("dialog", { name: "Créer une nouvelle tâche" });
    // The link editor is open on its field for a new task: its buttons say what they do.
    await form.getByLabel("Lien GitHub/GitLab").waitFor();
    await form.getByRole("button", { name: "Valider le lien" }).waitFor();
    await form.getByRole("button", { name: "Ne pas lier" }).waitFor();
    const seen = await form.evaluate((dialog) => {
      // A primary button is drawn filled with the text colour; the others on the page's background.
      const ink = getComputedStyle(dialog).color;
      const shown = [...dialog.querySelectorAll("button")].filter((b) => b.getClientRects().length > 0);
      const primary = shown.filter((b) => getComputedStyle(b).backgroundColor === ink).map((b) => b.textContent.trim());
      const submit = dialog.querySelector('button[type="submit"]');
      const box = submit.getBoundingClientRect();
      const frame = dialog.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return {
        primary,
        inWindow: box.top >= 0 && box.bottom <= innerHeight && box.left >= 0 && box.right <= innerWidth,
        inDialog: box.top >= frame.top && box.bottom <= frame.bottom,
        onTop: submit.contains(hit),
        scrolled: dialog.scrollTop,
      };
    });
    assert.deepEqual(seen, { primary: ["Créer la tâche"], inWindow: true, inDialog: true, onTop: true, scrolled: 0 }, `at ${viewport.width}x${viewport.height}`);

    // Scrolled to its end, the last field shows above the footer.
    const tags = form.getByRole("button", { name: "Ajouter des tags..." });
    await tags.scrollIntoViewIfNeeded();
    const covered = await tags.evaluate((field) => {
      const box = field.getBoundingClientRect();
      return !field.contains(document.elementFromPoint(box.left + 5, box.top + box.height / 2));
    });
    assert.equal(covered, false, `the tags field is reachable at ${viewport.width}x${viewport.height}`);
    await form.getByRole("button", { name: "Annuler" }).click();
    await form.waitFor({ state: "hidden" });
    await page.close();
  }
});

test("the task form's tag picker takes the first keystroke in its search field", async () => {
  const { page } = await openTasks();
  await page.getByRole("button", { name: "Nouvelle tâche" }).click();
  const form = page.getByRole("dialog", { name: "Créer une nouvelle tâche" });
  await form.getByLabel("Titre *").fill("Étiquetée");
  await form.getByRole("button", { name: "Ajouter des tags..." }).click();
  const search = page.getByPlaceholder("Search or create tags...");
  await search.waitFor();
  await page.keyboard.type("Client");
  assert.equal(await search.inputValue(), "Client");
  assert.equal(await form.getByLabel("Titre *").inputValue(), "Étiquetée", "nothing typed elsewhere");
  await page.getByRole("option", { name: 'Create "Client"' }).click();
  await form.locator('[data-tag-badge="Client"]').waitFor();
  await form.getByRole("button", { name: "Créer la tâche" }).click();
  await form.waitFor({ state: "hidden" });
  const task = await eventually(async () => storeTask(page, "Étiquetée"), "the task");
  const client = await ipc(page, "plugin:tags|getTagByName", { name: "Client" });
  await eventually(async () => (await ipc(page, "plugin:tags|getTaskTags", { taskId: task.id })).join() === client.id, "the task's tag");
});

test("a Git link is a recognised item link: the form says so, the core refuses any other scheme, the card links only to it", async () => {
  const { page } = await openTasks();
  await page.getByRole("button", { name: "Nouvelle tâche" }).click();
  const form = page.getByRole("dialog", { name: "Créer une nouvelle tâche" });
  await form.getByLabel("Titre *").fill("Ticket lié");
  await form.getByLabel("Lien GitHub/GitLab").fill("javascript:alert(document.cookie)");
  await form.getByRole("button", { name: "Valider le lien" }).click();
  await form.getByText("Saisissez l'adresse d'un ticket ou d'une pull/merge request GitHub ou GitLab").waitFor();
  await form.getByLabel("Lien GitHub/GitLab").fill("https://github.com/owner/repo/issues/7");
  await form.getByRole("button", { name: "Valider le lien" }).click();
  await form.getByText("Ticket lié").waitFor();
  await form.getByRole("button", { name: "Créer la tâche" }).click();
  await form.waitFor({ state: "hidden" });
  // No service answers: the card shows the plain link, rebuilt by the core.
  const link = card(page, "Ticket lié").getByRole("link", { name: "https://github.com/owner/repo/issues/7" });
  assert.equal(await link.getAttribute("href"), "https://github.com/owner/repo/issues/7");

  // Whatever the page sends, the core keeps no other scheme.
  const task = await storeTask(page, "Ticket lié");
  await assert.rejects(
    ipc(page, "plugin:tasks|updateTask", { id: task.id, changes: { github_url: "file:///etc/passwd" } }),
    /Task\.github_url must be an http:\/\/ or https:\/\/ address/,
  );
  assert.equal((await storeTask(page, "Ticket lié")).github_url, "https://github.com/owner/repo/issues/7");
});

test("the address /tasks?id= opens the user's own task, even one the list in sight does not hold", async () => {
  const { page } = await openTasks();
  // Done, so the default tab ("Non terminé") leaves it out of the grid.
  const id = await ipc(page, "plugin:tasks|addTask", { task: { title: "Ouverte par lien", status: "done" } });
  await page.goto(`${serve.origin}/tasks?id=${id}`);
  const details = page.getByRole("dialog", { name: "Ouverte par lien" });
  await details.getByText(/^Créée le /).waitFor();
  assert.equal(await card(page, "Ouverte par lien").count(), 0);
  await details.getByRole("button", { name: "Fermer" }).click();
  await details.waitFor({ state: "hidden" });
});
