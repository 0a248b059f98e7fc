// Long lists in headless Chromium against `brindle serve`: the tasks and notes pages ask the core
// for the window in sight, draw only those cards, follow the scroll, filter and search through the
// core (accents ignored), and keep an open window current when another page writes. Task cards
// size to their content and show the due date, the recurrence in words and the booked time blocks.
import assert from "node:assert/strict";
import { test } from "node:test";

import { notesOf, tasksOf } from "./support/records.mjs";
import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let serve;
const suite = signedInSuite({ ready: (started) => ({ serve } = started) });
const zone = "Europe/Paris";
const options = { timezoneId: zone, viewport: { width: 1280, height: 800 } };

const titlesOf = (page, attribute) => page.locator(`[${attribute}]`).evaluateAll((cards, a) => cards.map((c) => c.getAttribute(a)), attribute);
const placeholders = (page) => page.locator("[data-card-placeholder]").count();
const scrollTo = (page, fraction) =>
  page.evaluate((f) => window.scrollTo(0, f * (document.documentElement.scrollHeight - window.innerHeight)), fraction);

/**
 * Waits until the drawn cards are a run of `expected` (the core's order) with nothing left to load,
 * then checks the run: consecutive, fewer than `most` cards. Returns the run's first index.
 */
async function drawnRun(page, attribute, expected, most, what) {
  const drawn = await eventually(async () => {
    if ((await placeholders(page)) > 0) return false;
    const titles = await titlesOf(page, attribute);
    const first = expected.indexOf(titles[0]);
    return titles.length > 0 && first >= 0 && titles.every((t, i) => expected[first + i] === t) && titles;
  }, what);
  assert.ok(drawn.length < most, `${what}: ${drawn.length} cards drawn`);
  return expected.indexOf(drawn[0]);
}

test("tasks page: hundreds of tasks drawn as a window, scrolled far, filtered and searched without accents, written from another page", async () => {
  const { context, page } = await suite.signUp(options);
  await page.goto(serve.origin + "/tasks");
  await page.getByRole("heading", { name: "Mes Tâches" }).waitFor();
  // Offline: the tasks stay in the local store, with no backend round trip for each.
  await ipc(page, "plugin:sync|setOnline", { online: false });
  const count = 300;
  for (let i = 0; i < count; i += 1) {
    const n = String(i).padStart(3, "0");
    await ipc(page, "plugin:tasks|addTask", {
      task: { title: i % 5 === 0 ? `Réunion ${n}` : `Tâche ${n}`, priority: i % 3 === 0 ? "high" : "low" },
    });
  }
  await page.locator(`[data-task-count="${count}"]`).waitFor();
  const order = (await tasksOf(page, { status: "not-done" })).map((t) => t.title);
  assert.equal(order.length, count);

  assert.equal(await drawnRun(page, "data-task-card", order, 60, "the first cards"), 0);
  await scrollTo(page, 0.5);
  const middle = await drawnRun(page, "data-task-card", order, 60, "the cards halfway");
  assert.ok(middle > 60 && middle < 240, `halfway starts at card ${middle}`);
  await scrollTo(page, 1);
  await eventually(async () => (await titlesOf(page, "data-task-card")).at(-1) === order.at(-1), "the last card");
  await drawnRun(page, "data-task-card", order, 60, "the last cards");
  await scrollTo(page, 0);
  await eventually(async () => (await titlesOf(page, "data-task-card"))[0] === order[0], "the first card again");

  // Filters and search are the core's; a search without accents finds accented titles.
  const search = page.getByPlaceholder("Rechercher une tâche...");
  const priority = page.getByLabel("Priorité", { exact: true });
  for (const [level, words, expected] of [
    ["Haute", "", 100],
    ["Haute", "reunion", 20],
    ["Toutes priorités", "reunion", 60],
    ["Haute", "tach", 80],
    ["Toutes priorités", "REUNION 01", 2], // each word a prefix: "Réunion 010" and "Réunion 015"
    ["Toutes priorités", "", count],
  ]) {
    await priority.selectOption({ label: level });
    await search.fill(words);
    await page.locator(`[data-task-count="${expected}"]`).waitFor();
    const shown = await titlesOf(page, "data-task-card");
    if (/reunion/i.test(words)) assert.ok(shown.every((t) => t.startsWith("Réunion")), `${level} "${words}": ${shown}`);
  }

  // Another page writes: the open window follows without a reload.
  const other = await context.newPage();
  await other.goto(serve.origin + "/dashboard");
  const elsewhere = await ipc(other, "plugin:tasks|addTask", { task: { title: "Écrite ailleurs", priority: "high" } });
  await page.locator('[data-task-card="Écrite ailleurs"]').waitFor();
  await page.locator(`[data-task-count="${count + 1}"]`).waitFor();
  assert.equal((await titlesOf(page, "data-task-card"))[0], "Écrite ailleurs", "last edited first");
  const shown = (await tasksOf(page, { status: "not-done" }))[1];
  await ipc(other, "plugin:tasks|updateTask", { id: shown.id, changes: { title: "Renommée ailleurs" } });
  await page.locator('[data-task-card="Renommée ailleurs"]').waitFor();
  await page.locator(`[data-task-card="${shown.title}"]`).waitFor({ state: "detached" });
  await ipc(other, "plugin:tasks|updateTask", { id: elsewhere, changes: { status: "done" } });
  await page.locator('[data-task-card="Écrite ailleurs"]').waitFor({ state: "detached" }); // "Non terminé"
  await page.locator(`[data-task-count="${count}"]`).waitFor();
  await ipc(other, "plugin:tasks|deleteTask", { id: shown.id });
  await page.locator('[data-task-card="Renommée ailleurs"]').waitFor({ state: "detached" });
  await page.locator(`[data-task-count="${count - 1}"]`).waitFor();
  await ipc(page, "plugin:sync|setOnline", { online: true });
});

test("notes page: a long list drawn as a window, scrolled, sorted, searched without accents, written from another page", async () => {
  const { context, page } = await suite.signUp(options);
  await ipc(page, "plugin:sync|setOnline", { online: false });
  const count = 150;
  for (let i = 0; i < count; i += 1) {
    const n = String(i).padStart(3, "0");
    const title = i % 7 === 0 ? `Idée générale ${n}` : `Note ${n}`;
    await ipc(page, "plugin:notes|addNote", { note: { title, content: `Contenu de la note ${n}`, content_format: "markdown", tags: [] } });
  }
  await page.goto(serve.origin + "/notes");
  await page.getByRole("heading", { name: "Mes Notes" }).waitFor();
  await page.locator(`[data-note-count="${count}"]`).waitFor();
  const order = (await notesOf(page)).map((n) => n.title);
  assert.equal(order.length, count);
  assert.equal(await drawnRun(page, "data-note-card", order, 60, "the first notes"), 0);
  await scrollTo(page, 1);
  await eventually(async () => (await titlesOf(page, "data-note-card")).at(-1) === order.at(-1), "the last note");
  await drawnRun(page, "data-note-card", order, 60, "the last notes");
  await scrollTo(page, 0);

  await page.getByLabel("Trier par").selectOption({ label: "Titre (A-Z)" });
  const byTitle = (await notesOf(page, { sort: "title" })).map((n) => n.title);
  assert.equal(byTitle[0], "Idée générale 000");
  assert.equal(await drawnRun(page, "data-note-card", byTitle, 60, "the notes by title"), 0);

  await page.getByPlaceholder("Rechercher une note...").fill("idee gen");
  await page.locator('[data-note-count="22"]').waitFor();
  assert.ok((await titlesOf(page, "data-note-card")).every((t) => t.startsWith("Idée générale")));
  await page.getByPlaceholder("Rechercher une note...").fill("");
  await page.locator(`[data-note-count="${count}"]`).waitFor();

  const other = await context.newPage();
  await other.goto(serve.origin + "/dashboard");
  await ipc(other, "plugin:notes|addNote", { note: { title: "Aaa écrite ailleurs", content: "", content_format: "markdown", tags: [] } });
  await page.locator('[data-note-card="Aaa écrite ailleurs"]').waitFor();
  await page.locator(`[data-note-count="${count + 1}"]`).waitFor();
  assert.equal((await titlesOf(page, "data-note-card"))[0], "Aaa écrite ailleurs", "first by title");
  await ipc(page, "plugin:sync|setOnline", { online: true });
});

test("a task card shows all of its content: the whole title, due date, recurrence in words, booked time blocks, and grows with its reminders", async () => {
  const { page } = await suite.signUp(options);
  await page.goto(serve.origin + "/tasks");
  await page.getByRole("heading", { name: "Mes Tâches" }).waitFor();
  // The page runs in Paris: local days and hours there.
  const [due, start, end] = await page.evaluate(() => [new Date(2030, 2, 5), new Date(2030, 2, 4, 9, 0), new Date(2030, 2, 4, 10, 30)].map((d) => d.toISOString()));
  const { rule } = await ipc(page, "plugin:recurrence|patternToRRule", {
    pattern: { frequency: "weekly", interval: 1, weekdays: [1, 3], count: 10 },
    start: due,
    timeZone: zone,
  });
  const title = "Préparer la présentation trimestrielle du comité de pilotage avec les chiffres consolidés de toutes les équipes régionales";
  const id = await ipc(page, "plugin:tasks|addTask", {
    task: { title, description: "Rassembler les chiffres des équipes", due_date: due, recurrence_rule: rule },
  });
  await ipc(page, "plugin:timeblocks|addTimeBlock", { block: { title: "Rédaction", start_time: start, end_time: end, task_id: id } });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Voisine" } });

  const card = page.locator(`[data-task-card="${title}"]`);
  await card.getByText("Échéance : 5 mars 2030").waitFor();
  await card.getByText("Hebdomadaire le Lun, Mer, 10 fois").waitFor();
  await card.getByText("Blocs de temps planifiés").waitFor();
  await card.getByText("lun. 4 mars, 09:00 – 10:30 · Rédaction").waitFor();
  const fits = (locator) =>
    locator.evaluate((el) => {
      const inner = el.getBoundingClientRect();
      const box = el.closest("[data-task-card]").getBoundingClientRect();
      return el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight + 1 && inner.top >= box.top && inner.bottom <= box.bottom;
    });
  const heading = card.getByRole("button", { name: title });
  assert.equal(await fits(heading), true, "the whole title shows");

  // Opening the reminders makes the card taller; the description and the title stay in it.
  const before = (await card.boundingBox()).height;
  await card.getByRole("button", { name: "Actions", exact: true }).last().click();
  await page.getByRole("menuitem", { name: "Gérer rappels" }).click();
  await card.getByText("Aucun rappel configuré").waitFor();
  assert.ok((await card.boundingBox()).height > before, "the card grew");
  for (const part of [heading, card.getByText("Rassembler les chiffres des équipes"), card.getByText("Blocs de temps planifiés")]) {
    assert.equal(await fits(part), true, "still inside the card");
  }
  // The next row starts below it, never over it.
  const neighbour = page.locator('[data-task-card="Voisine"]');
  const [a, b] = [await card.boundingBox(), await neighbour.boundingBox()];
  assert.ok(b.y >= a.y + a.height || b.x >= a.x + a.width || a.x >= b.x + b.width, "the cards do not overlap");
});
