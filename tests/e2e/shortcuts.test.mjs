// Keyboard shortcuts in headless Chromium against `brindle serve`: the help lists only keys that
// work, and each page's single keys do what the help says, never while the person types in a field.
import assert from "node:assert/strict";
import { test } from "node:test";

import { taskNamed, taskWithId } from "./support/records.mjs";
import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let serve;
const suite = signedInSuite({ ready: (started) => ({ serve } = started) });

const toast = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text }).first();

// Every row of the help, as its groups list them, with "Ctrl" for the modifier off a Mac.
const helpRows = {
  "Général": [
    ["Ouvrir la palette de commandes", "Ctrl K"],
    ["Afficher les raccourcis clavier", "Ctrl ?"],
    ["Ouvrir la recherche sémantique", "Ctrl /"],
    ["Fermer la fenêtre ou le dialogue", "Échap"],
  ],
  "Navigation": [
    ["Aller au tableau de bord", "G D"],
    ["Aller aux tâches", "G T"],
    ["Aller aux notes", "G N"],
    ["Aller au calendrier", "G C"],
    ["Aller au Kanban", "G K"],
    ["Aller aux statistiques", "G A"],
    ["Aller au Pomodoro", "G P"],
    ["Aller aux modèles", "G M"],
    ["Aller aux paramètres", "G S"],
  ],
  "Tâches": [
    ["Terminer ou rouvrir la tâche sélectionnée", "Espace"],
    ["Changer la priorité de la tâche sélectionnée", "P"],
  ],
  "Éditeur de notes": [
    ["Gras", "Ctrl B"],
    ["Italique", "Ctrl I"],
    ["Souligné", "Ctrl U"],
    ["Annuler", "Ctrl Z"],
    ["Rétablir", "Ctrl Shift Z"],
    ["Copier", "Ctrl C"],
    ["Couper", "Ctrl X"],
    ["Coller", "Ctrl V"],
    ["Tout sélectionner", "Ctrl A"],
  ],
  "Calendrier": [
    ["Aller à aujourd'hui", "T"],
    ["Période précédente", "←"],
    ["Période suivante", "→"],
    ["Vue mois", "M"],
    ["Vue semaine", "W"],
    ["Vue jour", "Y"],
  ],
  "Kanban": [
    ["Nouvelle carte", "N"],
    ["Déplacer la carte sélectionnée d'une colonne", "←/→"],
    ["Monter ou descendre la carte sélectionnée", "↑/↓"],
  ],
  "Pomodoro": [
    ["Démarrer, mettre en pause ou reprendre", "Espace"],
    ["Réinitialiser le minuteur", "R"],
    ["Passer à la phase suivante", "S"],
  ],
  "Thème": [["Basculer entre thème clair et sombre", "Ctrl Shift L"]],
};

test("shortcuts: the help lists exactly the keys the pages handle; the search button names Ctrl+/ and Ctrl+/ opens the search", async () => {
  const { page } = await suite.signUp();
  await page.keyboard.press("Control+Shift+?");
  const help = page.getByRole("dialog", { name: "Raccourcis clavier" });
  await help.waitFor();
  const listed = await help.locator("section").evaluateAll((sections) =>
    Object.fromEntries(
      sections.map((s) => [
        s.getAttribute("aria-label"),
        [...s.querySelectorAll("li")].map((li) => [li.querySelector("span").textContent, [...li.querySelectorAll("kbd")].map((k) => k.textContent).join(" ")]),
      ]),
    ),
  );
  assert.deepEqual(listed, helpRows);
  await page.keyboard.press("Escape");
  await help.waitFor({ state: "hidden" });

  const button = page.getByTitle("Recherche sémantique IA (Ctrl+/)");
  assert.ok(await button.isVisible());
  await page.keyboard.press("Control+/");
  const search = page.getByRole("dialog", { name: /AI Semantic Search/ });
  await search.waitFor();
  await page.keyboard.press("Escape");
  await search.waitFor({ state: "hidden" });
});

test("shortcuts: calendar T, ←, →, M, W and Y", async () => {
  const { page } = await suite.signUp({ viewport: { width: 1440, height: 1000 } });
  await page.goto(serve.origin + "/calendar");
  await page.getByText("Tâches non planifiées").first().waitFor();
  const title = page.locator("[data-period-title]");
  const pressed = () => page.getByRole("group", { name: "View" }).locator('[aria-pressed="true"]').textContent();
  const thisMonth = await title.textContent();
  assert.equal(await pressed(), "Month");

  const cases = [
    { key: "w", view: "Week" },
    { key: "y", view: "Day" },
    { key: "m", view: "Month" },
  ];
  for (const { key, view } of cases) {
    await page.keyboard.press(key);
    await eventually(async () => (await pressed()) === view, `${key} choosing the ${view} view`);
  }
  await page.keyboard.press("ArrowRight");
  await eventually(async () => (await title.textContent()) !== thisMonth, "the next month");
  const nextMonth = await title.textContent();
  await page.keyboard.press("ArrowRight");
  await eventually(async () => ![thisMonth, nextMonth].includes(await title.textContent()), "the month after");
  await page.keyboard.press("ArrowLeft");
  await eventually(async () => (await title.textContent()) === nextMonth, "back one month");
  await page.keyboard.press("t");
  await eventually(async () => (await title.textContent()) === thisMonth, "back to today");

  // In an open dialog the letters are not the calendar's.
  await page.getByRole("button", { name: "Time Block" }).click();
  const form = page.getByRole("dialog");
  await form.waitFor();
  await page.keyboard.type("wy");
  await page.keyboard.press("Escape");
  await form.waitFor({ state: "hidden" });
  assert.equal(await pressed(), "Month");
});

test("shortcuts: kanban N, and the arrows move the focused card across and along columns", async () => {
  const { page } = await suite.signUp({ viewport: { width: 1440, height: 900 } });
  await page.goto(serve.origin + "/kanban");
  await page.getByRole("button", { name: "Créer un board" }).click();
  const dialog = page.getByRole("dialog", { name: "Créer un nouveau board Kanban" });
  await dialog.locator('[data-template="kanban"]').click();
  await dialog.getByRole("button", { name: "Créer le board" }).click();
  await dialog.waitFor({ state: "hidden" });
  const column = (title) => page.locator(`[data-column-title="${title}"]`);
  const titlesIn = (title) => column(title).locator("[data-card-title]").allTextContents();
  for (const title of ["Carte 1", "Carte 2"]) await ipc(page, "plugin:tasks|addTask", { task: { title } });
  await eventually(async () => (await titlesIn("To Do")).length === 2, "two cards to do");
  const first = (await titlesIn("To Do"))[0];
  const second = (await titlesIn("To Do"))[1];
  const card = () => page.locator("[data-card-id]").filter({ hasText: first });
  const id = await card().getAttribute("data-card-id");
  const focusedId = () => page.evaluate(() => document.activeElement?.getAttribute("data-card-id"));

  // Typing in the board's search field: no new card.
  await page.getByLabel("Rechercher des tâches...").fill("n");
  await page.waitForTimeout(200);
  assert.equal(await page.getByRole("dialog", { name: "Nouvelle tâche" }).count(), 0);
  await page.getByLabel("Rechercher des tâches...").fill("");

  await card().focus();
  await page.keyboard.press("ArrowRight");
  await eventually(async () => (await titlesIn("In Progress")).includes(first), "the card in progress");
  await toast(page, 'Déplacée vers "In Progress"').waitFor();
  await eventually(async () => (await focusedId()) === id, "the focus following the card");
  assert.equal((await taskWithId(page, id)).status, "in-progress");
  await page.keyboard.press("ArrowLeft");
  await eventually(async () => (await titlesIn("To Do")).includes(first), "the card back to do");
  await eventually(async () => (await focusedId()) === id, "the focus still on the card");
  assert.deepEqual(await titlesIn("To Do"), [first, second]);
  await page.keyboard.press("ArrowDown");
  await eventually(async () => (await titlesIn("To Do")).join() === [second, first].join(), "the card moved down");
  await page.keyboard.press("ArrowUp");
  await eventually(async () => (await titlesIn("To Do")).join() === [first, second].join(), "the card moved up");
  // The first column has no column to its left: nothing moves.
  await page.keyboard.press("ArrowLeft");
  await page.waitForTimeout(200);
  assert.deepEqual(await titlesIn("To Do"), [first, second]);

  await page.locator("h1").first().click();
  await page.keyboard.press("n");
  const adding = page.getByRole("dialog", { name: "Nouvelle tâche" });
  await adding.waitFor();
  // Typing in the new card's form is typing, not shortcuts.
  await adding.locator("#task-title").fill("n");
  await adding.locator("#task-title").press("n");
  assert.equal(await adding.locator("#task-title").inputValue(), "nn");
  assert.equal(await page.getByRole("dialog", { name: "Nouvelle tâche" }).count(), 1);
});

test("shortcuts: Pomodoro Space starts, pauses and resumes, S skips, R resets", async () => {
  const { page } = await suite.signUp();
  await ipc(page, "plugin:pomodoro|reset");
  await page.goto(serve.origin + "/pomodoro");
  await page.getByRole("heading", { name: "Statistiques Pomodoro" }).waitFor();
  const state = () => ipc(page, "plugin:pomodoro|state");
  const cases = [
    { key: "Space", status: "work" },
    { key: "Space", status: "paused" },
    { key: "Space", status: "work" },
    { key: "s", status: "idle", sessionsCompleted: 1 },
    { key: "Space", status: "work" },
    { key: "r", status: "idle", sessionsCompleted: 0 },
  ];
  for (const { key, status, sessionsCompleted } of cases) {
    await page.keyboard.press(key);
    await eventually(async () => (await state()).status === status, `${key} leading to ${status}`);
    if (sessionsCompleted !== undefined) assert.equal((await state()).sessionsCompleted, sessionsCompleted, key);
  }
  await page.getByTestId("pomodoro-widget").waitFor({ state: "detached" });
});

test("shortcuts: tasks Space and P on the focused card; the letter after g is the layout's", async () => {
  const { page } = await suite.signUp();
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Envoyer le devis", priority: "low" } });
  await page.goto(serve.origin + "/tasks");
  const card = page.locator('[data-task-card="Envoyer le devis"]');
  await card.waitFor();
  const stored = () => taskNamed(page, "Envoyer le devis");

  // Typed into the search field, nothing happens to the task.
  await page.getByLabel("Rechercher une tâche...").fill("p ");
  await page.getByLabel("Rechercher une tâche...").fill("");
  assert.equal((await stored()).priority, "low");

  // All tasks shown, the finished one too.
  await page.getByRole("tab", { name: "Tous", exact: true }).click();
  await card.focus();
  const cases = [
    { key: "Space", field: "status", value: "done", said: "Tâche terminée" },
    { key: "Space", field: "status", value: "todo", said: "Tâche rouverte" },
    { key: "p", field: "priority", value: "medium", said: "Priorité : Moyenne" },
    { key: "p", field: "priority", value: "high", said: "Priorité : Haute" },
    { key: "p", field: "priority", value: "low", said: "Priorité : Basse" },
  ];
  for (const { key, field, value, said } of cases) {
    await page.keyboard.press(key);
    await eventually(async () => (await stored())[field] === value, `${key} setting ${field} to ${value}`);
    await toast(page, said).waitFor();
    await card.focus();
  }

  await page.keyboard.press("g");
  await page.keyboard.press("p");
  await page.waitForURL(/\/pomodoro$/);
  assert.equal((await stored()).priority, "low");
});
