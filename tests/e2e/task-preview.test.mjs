// Extracting tasks from a note in headless Chromium against `brindle serve` and a throwaway
// backend: the review dialog, what saving the chosen tasks creates, and the refusals on the way.
import assert from "node:assert/strict";
import { test } from "node:test";

import { tasksOf } from "./support/records.mjs";
import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let serve;
const suite = signedInSuite({
  prepare: () => {
    // A low AI call limit per user and minute, so that the suite can reach it.
    process.env.BRINDLE_AI_RATE_LIMIT = "6";
  },
  ready: (started) => ({ serve } = started),
});

// Opens the first note in the editor, where the AI menu works on its text.
async function notesWith(notes) {
  const session = await suite.signUp();
  const ids = [];
  for (const note of notes) ids.push(await ipc(session.page, "plugin:notes|addNote", { note }));
  await session.page.goto(`${serve.origin}/notes?id=${ids[0]}`);
  await session.page.locator("[data-note-editor] .bn-editor").waitFor();
  return { ...session, ids };
}

const aiButton = (page, name) => page.getByRole("button", { name, exact: true });
const extract = async (page) => {
  await aiButton(page, "IA").click();
  await page.getByRole("menuitem", { name: /Extraire les tâches/ }).click();
};
const toast = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text }).first();
const storeTasks = (page) => tasksOf(page);

test("extracted tasks are reviewed, and only the chosen ones become AI-made tasks of the note", async () => {
  const title = "Réunion produit";
  const { page } = await notesWith([
    {
      title,
      content: [
        "# Compte rendu",
        "- [ ] Envoyer le compte rendu aux participants",
        "Il faut corriger le bug urgent de connexion.",
        "Réserver la salle plus tard pour la démo.",
        "Le budget a été présenté.",
      ].join("\n\n"),
    },
  ]);
  await aiButton(page, "IA").click();
  await page.getByRole("menuitem", { name: /Extraire les tâches/ }).getByText("Identifier les actions à faire").waitFor();
  await page.keyboard.press("Escape");
  await extract(page);

  const dialog = page.getByRole("dialog", { name: "Review Generated Tasks" });
  await dialog.getByText("Select the tasks you want to add to your project. You can edit them later.").waitFor();
  const rows = dialog.locator("[data-generated-task]");
  assert.deepEqual(await rows.evaluateAll((all) => all.map((r) => r.dataset.generatedTask)), [
    "Envoyer le compte rendu aux participants",
    "Corriger le bug urgent de connexion",
    "Réserver la salle plus tard pour la démo",
  ]);
  // Each row: the raw priority as its badge, the estimated hours, the note's title as a tag.
  for (const [name, priority, hours] of [
    ["Envoyer le compte rendu aux participants", "medium", "~4h"],
    ["Corriger le bug urgent de connexion", "high", "~6h"],
    ["Réserver la salle plus tard pour la démo", "low", "~2h"],
  ]) {
    const row = dialog.locator(`[data-generated-task="${name}"]`);
    assert.equal(await row.locator("[data-priority-badge]").textContent(), priority, name);
    await row.getByText(hours, { exact: true }).waitFor();
    await row.getByText(`extrait:${title}`, { exact: true }).waitFor();
  }

  // Select all, none, then each by hand; nothing selected leaves nothing to save.
  const selectAll = dialog.getByRole("checkbox", { name: /^Select all/ });
  await dialog.getByText("Select all (3/3)").waitFor();
  await selectAll.uncheck();
  await dialog.getByText("Select all (0/3)").waitFor();
  for (const box of await dialog.locator("[data-generated-task] input[type=checkbox]").all()) assert.equal(await box.isChecked(), false);
  assert.ok(await dialog.getByRole("button", { name: "Save (0)" }).isDisabled());
  await selectAll.check();
  await dialog.getByText("Select all (3/3)").waitFor();
  await dialog.getByRole("checkbox", { name: "Réserver la salle plus tard pour la démo", exact: true }).uncheck();
  await dialog.getByText("Select all (2/3)").waitFor();
  assert.equal(await selectAll.isChecked(), false);

  await dialog.getByRole("button", { name: "Save (2)" }).click();
  await toast(page, "Tasks saved successfully").getByText("Created 2 new tasks", { exact: true }).waitFor();
  await toast(page, "Tâches créées avec succès").waitFor();
  await dialog.waitFor({ state: "hidden" });

  const tasks = await eventually(async () => {
    const list = await storeTasks(page);
    return list.length === 2 && list;
  }, "the two tasks in the store");
  const byTitle = Object.fromEntries(tasks.map((t) => [t.title, t]));
  assert.deepEqual(Object.keys(byTitle).sort(), ["Corriger le bug urgent de connexion", "Envoyer le compte rendu aux participants"]);
  assert.equal(byTitle["Corriger le bug urgent de connexion"].priority, "high");
  assert.equal(byTitle["Envoyer le compte rendu aux participants"].priority, "medium");
  for (const t of tasks) {
    assert.equal(t.status, "todo");
    assert.equal(t.ai_generated, true);
    assert.deepEqual(t.ai_prompts, []);
    assert.deepEqual(t.tags, [`extrait:${title}`]);
    for (const absent of ["estimated_hours", "due_date", "completed_at", "parent_task_id"]) assert.equal(t[absent], undefined, absent);
  }

  // The tasks page lists them.
  await page.goto(serve.origin + "/tasks");
  await page.locator('[data-task-card="Corriger le bug urgent de connexion"]').waitFor();
  await page.locator('[data-task-card="Envoyer le compte rendu aux participants"]').waitFor();
});

test("the button is busy while the AI works; cancelling the review creates nothing", async () => {
  const title = "Courses";
  const { page } = await notesWith([{ title, content: "Acheter du pain\n\nAppeler le plombier" }]);
  // Hold the extraction until the busy state has been seen.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route("**/__ipc", async (route) => {
    if (route.request().postDataJSON()?.cmd === "plugin:noteAi|extractTasksFromText") await held;
    await route.continue();
  });
  await extract(page);
  const busy = aiButton(page, "Génération...");
  await busy.waitFor();
  assert.ok(await busy.isDisabled());
  release();

  const dialog = page.getByRole("dialog", { name: "Review Generated Tasks" });
  await dialog.getByText("Select all (2/2)").waitFor();
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "hidden" });
  assert.ok(await aiButton(page, "IA").isEnabled());
  assert.deepEqual(await storeTasks(page), []);
});

test("a save that fails part-way keeps only the unsaved tasks, so saving again creates no duplicate", async () => {
  const title = "Travaux";
  const { page } = await notesWith([{ title, content: "Acheter de la peinture\n\nAppeler le plombier" }]);
  let failing = true;
  await page.route("**/__ipc", async (route) => {
    const call = route.request().postDataJSON();
    if (failing && call?.cmd === "plugin:tasks|addTask" && call.args.task.title === "Appeler le plombier") {
      await route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ ok: false, error: "Disque plein", code: "internal" }) });
      return;
    }
    await route.continue();
  });
  await extract(page);
  const dialog = page.getByRole("dialog", { name: "Review Generated Tasks" });
  await dialog.getByRole("button", { name: "Save (2)" }).click();
  await toast(page, "Failed to save tasks").getByText("Disque plein", { exact: true }).waitFor();
  await dialog.getByText("Select all (1/1)").waitFor();
  assert.deepEqual(await dialog.locator("[data-generated-task]").evaluateAll((all) => all.map((r) => r.dataset.generatedTask)), [
    "Appeler le plombier",
  ]);

  failing = false;
  await dialog.getByRole("button", { name: "Save (1)" }).click();
  await toast(page, "Tasks saved successfully").getByText("Created 1 new task", { exact: true }).waitFor();
  await dialog.waitFor({ state: "hidden" });
  const titles = await eventually(async () => {
    const list = (await storeTasks(page)).map((t) => t.title).sort();
    return list.length === 2 && list;
  }, "both tasks in the store");
  assert.deepEqual(titles, ["Acheter de la peinture", "Appeler le plombier"]);
});

test("an empty note, a note without actions and the rate limit each show their toast and open no dialog", async () => {
  const { page, ids } = await notesWith([
    { title: "Vide", content: "" },
    { title: "Souvenirs", content: "Le soleil brillait sur la plage." },
  ]);
  const dialog = page.getByRole("dialog", { name: "Review Generated Tasks" });

  await extract(page);
  await toast(page, "Aucun texte à traiter").waitFor();
  await page.goto(`${serve.origin}/notes?id=${ids[1]}`);
  await page.locator("[data-note-editor]").getByText("Le soleil brillait sur la plage.").waitFor();
  await extract(page);
  await toast(page, "Aucune tâche identifiée dans le texte").waitFor();
  assert.equal(await dialog.count(), 0);

  await eventually(async () => {
    try {
      await ipc(page, "plugin:noteAi|run", { command: "summarize", text: "Le soleil brillait." });
      return false;
    } catch (error) {
      return error.code === "rate_limited";
    }
  }, "the rate limit");
  await extract(page);
  await toast(page, "Limite de requêtes atteinte")
    .getByText("Vous avez dépassé la limite de requêtes API. Veuillez patienter quelques instants.")
    .waitFor();
  assert.equal(await dialog.count(), 0);
  assert.deepEqual(await storeTasks(page), []);
});
