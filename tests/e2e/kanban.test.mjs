// The kanban page in headless Chromium against `brindle serve` and a throwaway backend: a board
// from a template, a card dragged into the done column (done at the backend) and back, a card
// reordered within a column, the WIP badge, a long column drawn as it is scrolled, and the five
// export files.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { test } from "node:test";

import { taskNamed } from "./support/records.mjs";
import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let backend;
let serve;
const suite = signedInSuite({ ready: (started) => ({ backend, serve } = started) });

const column = (page, title) => page.locator(`[data-column-title="${title}"]`);
const cardIn = (page, columnTitle, title) => column(page, columnTitle).locator("[data-card-id]").filter({ hasText: title });
const titlesIn = (page, columnTitle) => column(page, columnTitle).locator("[data-card-title]").allTextContents();
const storeTask = taskNamed;

async function expectToast(page, text) {
  await page.locator("[data-sonner-toast]").filter({ hasText: text }).first().waitFor();
}

// A real pointer drag as a hand makes it: press, move past the 8 px threshold and wait for the
// dragged copy, travel to the target in small steps, and release only once the page shows where the
// card will land (`landing`), so the release never races the last move's redraw.
async function drag(page, source, target, landing) {
  const from = await source.boundingBox();
  const x = from.x + from.width / 2;
  const y = from.y + from.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 12, y + 12, { steps: 3 });
  await page.locator("[data-drag-overlay]").waitFor();
  const to = await target.boundingBox();
  const tx = to.x + to.width / 2;
  const ty = to.y + to.height / 2;
  await page.mouse.move(tx, ty, { steps: 15 });
  await page.mouse.move(tx, ty + 1, { steps: 2 });
  await landing.waitFor();
  await page.mouse.up();
  await page.locator("[data-drag-overlay]").waitFor({ state: "detached" });
}

// Wide enough for the five columns of a Scrum board side by side: the drags below start and end on
// what is on screen, as a hand would.
const wide = { viewport: { width: 1800, height: 900 } };

test("kanban: every template card of the new-board dialog holds its texts, at the usual window width", async () => {
  const { page } = await suite.signUp({ viewport: { width: 1280, height: 800 } });
  await page.goto(serve.origin + "/kanban");
  await page.getByRole("button", { name: "Créer un board" }).click();
  const dialog = page.getByRole("dialog", { name: "Créer un nouveau board Kanban" });
  await dialog.getByText("(personnalisable)", { exact: false }).waitFor();
  const spilled = await dialog.locator("[data-template]").evaluateAll((cards) =>
    cards.flatMap((card) => {
      const box = card.getBoundingClientRect();
      return [...card.querySelectorAll("span")]
        .filter((s) => {
          const r = s.getBoundingClientRect();
          return r.right > box.right + 0.5 || r.left < box.left - 0.5 || s.scrollWidth > s.clientWidth + 1;
        })
        .map((s) => `${card.dataset.template}: ${s.textContent}`);
    }),
  );
  assert.deepEqual(spilled, []);
});

test("kanban: a Scrum board from its template, a card dragged to Done and back, the WIP badge", async () => {
  const { page } = await suite.signUp(wide);
  await page.goto(serve.origin + "/kanban");
  await ipc(page, "plugin:sync|setOnline", { online: true });
  await page.getByText("Aucun board Kanban").waitFor();
  await page.getByText("Créez votre premier board pour organiser vos tâches visuellement").waitFor();

  await page.getByRole("button", { name: "Créer un board" }).click();
  const dialog = page.getByRole("dialog", { name: "Créer un nouveau board Kanban" });
  assert.equal(await dialog.getByRole("button", { name: "Créer le board" }).isDisabled(), true);
  await dialog.locator('[data-template="scrum"]').click();
  assert.equal(await dialog.getByLabel("Titre du board (optionnel)").getAttribute("placeholder"), "Mon Scrum Board");
  await dialog.getByLabel("Titre du board (optionnel)").fill("Sprint  Équipe");
  await dialog.getByRole("button", { name: "Créer le board" }).click();
  await expectToast(page, "Board créé avec succès");
  await page.getByText("Sprint  Équipe a été créé avec 5 colonnes").waitFor();
  for (const title of ["Backlog", "To Do", "In Progress", "Review", "Done"]) await column(page, title).waitFor();
  assert.equal(await column(page, "In Progress").locator("[data-count-badge]").textContent(), "0 / 3");

  // Board-less tasks show on the default board by status.
  for (const title of ["Carte A", "Carte B", "Carte C"]) await ipc(page, "plugin:tasks|addTask", { task: { title, priority: "medium" } });
  await eventually(async () => (await titlesIn(page, "Backlog")).length === 3, "three cards in the backlog");

  // Into Done: the task is done, at the backend too.
  const cardA = cardIn(page, "Backlog", "Carte A");
  const idA = await cardA.getAttribute("data-card-id");
  await drag(page, cardA, column(page, "Done"), column(page, "Done").locator(`[data-card-id="${idA}"]`));
  await expectToast(page, "Tâche déplacée");
  await page.getByText('Déplacée vers "Done"').waitFor();
  await cardIn(page, "Done", "Carte A").waitFor();
  const a = await storeTask(page, "Carte A");
  assert.equal(a.status, "done");
  assert.ok(a.completed_at);
  await eventually(async () => (await backend.sql(`select status || ',' || (completed_at is not null) from public.tasks where id = '${a.id}'`)) === "done,true",
    "the task done at the backend");

  // Back out of Done: the column's status, and the completion time stays.
  await drag(page, cardIn(page, "Done", "Carte A"), column(page, "In Progress"), column(page, "In Progress").locator(`[data-card-id="${idA}"]`));
  await eventually(async () => (await storeTask(page, "Carte A")).status === "in-progress", "the task in progress");
  assert.equal((await storeTask(page, "Carte A")).completed_at, a.completed_at);

  // Three more cards into "In Progress", four in all (limit 3): allowed, the badge turns red.
  for (const title of ["P1", "P2", "P3"]) {
    const id = await ipc(page, "plugin:tasks|addTask", { task: { title } });
    const { columns } = await ipc(page, "plugin:boards|state");
    await ipc(page, "plugin:boards|moveTask", { taskId: id, columnId: columns.find((c) => c.title === "In Progress").id });
  }
  const badge = column(page, "In Progress").locator("[data-count-badge]");
  await eventually(async () => (await badge.textContent()) === "4 / 3", "the badge at 4 / 3");
  assert.equal(await badge.getAttribute("data-over-limit"), "true");

  await page.getByRole("tab", { name: "Métriques" }).click();
  await page.locator('[data-metric="WIP Violations"] [data-metric-value]').filter({ hasText: "1" }).waitFor();
  await page.getByText("Violations de limite WIP").waitFor();
});

test("kanban: a card dropped onto another card of its column goes before it", async () => {
  const { page } = await suite.signUp(wide);
  await page.goto(serve.origin + "/kanban");
  await ipc(page, "plugin:sync|setOnline", { online: true });
  await ipc(page, "plugin:boards|createFromTemplate", { templateId: "scrum" });
  for (const title of ["Carte B", "Carte C"]) await ipc(page, "plugin:tasks|addTask", { task: { title } });
  await page.reload();
  await eventually(async () => (await titlesIn(page, "Backlog")).length === 2, "two cards in the backlog");
  // Reorder within the backlog: C dropped onto B goes before it.
  const before = await titlesIn(page, "Backlog");
  const [first, second] = before;
  // The card it is dropped on makes room for it (moves down) before the release.
  await drag(page, cardIn(page, "Backlog", second), cardIn(page, "Backlog", first),
    column(page, "Backlog").locator("[data-card-id]").filter({ hasText: first }).and(page.locator('[style*="translate"]')));
  await eventually(async () => (await titlesIn(page, "Backlog"))[0] === second, "the reordered backlog");
  const moved = await storeTask(page, second);
  assert.equal(moved.board_position, 0);
  assert.equal((await storeTask(page, first)).board_position, 1);
});

test("kanban: a long column counts every card, draws the first ones and the rest as it is scrolled to", async () => {
  const { page } = await suite.signUp();
  await page.goto(serve.origin + "/kanban");
  await ipc(page, "plugin:boards|createFromTemplate", { templateId: "kanban" });
  for (let i = 0; i < 45; i += 1) await ipc(page, "plugin:tasks|addTask", { task: { title: `Carte ${i}` } });
  await page.reload();
  const todo = column(page, "To Do");
  await eventually(async () => (await todo.locator("[data-count-badge]").textContent()) === "45", "the count of every card");
  await todo.locator("[data-card-id]").first().waitFor();
  assert.ok((await todo.locator("[data-card-id]").count()) < 45, "not every card drawn at first");
  await todo.locator("[data-more-cards]").scrollIntoViewIfNeeded();
  await eventually(async () => (await todo.locator("[data-card-id]").count()) === 45, "every card drawn once scrolled to");
  assert.equal(await todo.locator("[data-more-cards]").count(), 0);
});

test("kanban: the board exports as PNG, PDF, JSON, CSV and Markdown", async () => {
  const { page } = await suite.signUp();
  await page.goto(serve.origin + "/kanban");
  await ipc(page, "plugin:sync|setOnline", { online: true });
  const board = await ipc(page, "plugin:boards|createFromTemplate", { templateId: "kanban", title: "Mon  Board" });
  const { columns } = await ipc(page, "plugin:boards|state");
  const id = await ipc(page, "plugin:tasks|addTask", { task: { title: '=SUM(1,2) "x"', description: "a,b\nc", tags: ["web"] } });
  await ipc(page, "plugin:boards|moveTask", { taskId: id, columnId: columns.find((c) => c.title === "In Progress").id });
  await page.reload();
  await column(page, "In Progress").locator("[data-card-id]").first().waitFor();

  const formats = [
    ["Image (PNG)", ".png", "Board exported as image"],
    ["PDF Document", ".pdf", "Board exported as PDF"],
    ["JSON Data", ".json", "Board exported as JSON"],
    ["CSV Spreadsheet", ".csv", "Board exported as CSV"],
    ["Markdown", ".md", "Board exported as Markdown"],
  ];
  const files = {};
  for (const [label, ext, toast] of formats) {
    await page.getByRole("button", { name: "Export", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Export Board" });
    await dialog.getByText("Choose a format to export your Kanban board").waitFor();
    // Each opening starts on the picture.
    assert.equal(await dialog.getByRole("radio", { name: /Image \(PNG\)/ }).isChecked(), true);
    await dialog.getByRole("radio", { name: new RegExp(label.replace(/[()]/g, "\\$&")) }).check();
    const [download] = await Promise.all([page.waitForEvent("download"), dialog.getByRole("button", { name: "Export", exact: true }).click()]);
    await expectToast(page, toast);
    await dialog.waitFor({ state: "hidden" });
    assert.match(download.suggestedFilename(), new RegExp(`^mon-board-\\d{4}-\\d{2}-\\d{2}-\\d{6}\\${ext}$`));
    files[ext] = await readFile(await download.path());
  }
  assert.deepEqual([...files[".png"].subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  // PNG width: two columns... three here, 320 px each with gaps and margins, doubled.
  assert.equal(files[".png"].readUInt32BE(16), 2 * (32 + 3 * 320 + 2 * 16));
  assert.equal(files[".pdf"].subarray(0, 5).toString(), "%PDF-");
  const doc = JSON.parse(files[".json"].toString());
  assert.equal(doc.board.id, board.id);
  assert.equal(doc.version, "1.0");
  assert.deepEqual(doc.columns.map((c) => c.title), ["To Do", "In Progress", "Done"]);
  assert.equal(doc.tasks.length, 1);
  const csv = files[".csv"].toString();
  assert.equal(csv.split("\n")[0], '"Title","Description","Status","Priority","Tags","Due Date","Completed","Created At"');
  assert.ok(csv.includes('"\'=SUM(1,2) ""x""","a,b\nc","In Progress","medium"') || csv.includes('"\'=SUM(1,2) ""x""","a,b\nc","In Progress",""'), csv);
  const md = files[".md"].toString();
  assert.ok(md.startsWith("# Mon  Board\n\n"), md);
  assert.ok(md.includes("## In Progress (WIP: 1/5)\n\n### ⬜ =SUM(1,2) \"x\""), md);
});
