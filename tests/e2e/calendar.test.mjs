// The calendar page in headless Chromium against `brindle serve`: a block made by selecting a
// range, moved and resized by dragging, a task scheduled from the side panel, the occurrences of a
// weekly task in the agenda, and a block written offline that "Sync" sends.
import assert from "node:assert/strict";
import { test } from "node:test";

import { taskWithId } from "./support/records.mjs";
import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let serve;
let backend;
const suite = signedInSuite({ ready: (started) => ({ serve, backend } = started) });

const zone = "Europe/Paris";
const wide = { timezoneId: zone, viewport: { width: 1440, height: 1100 } };
// Today's date where the page runs (the test's own clock may be in another zone, and another day).
const today = () =>
  new Intl.DateTimeFormat("en-CA", { timeZone: zone, year: "numeric", month: "2-digit", day: "2-digit" }).format(new Date());
// "HH:mm" of an instant in the test's zone.
const wall = (iso) => new Intl.DateTimeFormat("en-GB", { timeZone: zone, hour: "2-digit", minute: "2-digit" }).format(new Date(iso));
const toast = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text }).first();

// Script errors thrown by the page (a widget failing while it draws), which the page itself may hide.
const thrown = new WeakMap();
const errorsOf = (page) => thrown.get(page) ?? [];

async function openCalendar(page, view) {
  if (!thrown.has(page)) {
    thrown.set(page, []);
    page.on("pageerror", (e) => thrown.get(page).push(e.message));
  }
  await page.goto(serve.origin + "/calendar");
  await page.getByText("Tâches non planifiées").first().waitFor();
  await page.getByRole("button", { name: view, exact: true }).click();
}

// Scrolls the week grid so that `time` is in its middle. A gesture that ends near the grid's top or
// bottom edge makes the grid scroll on its own while the pointer waits there, as it does for a
// user, and the drop lands a slot away; so each gesture starts from a grid centred on it.
async function centre(page, time) {
  await page.locator(`.fc-timegrid-slot-lane[data-time="${time}:00"]`).evaluate((el) => el.scrollIntoView({ block: "center" }));
}

// The point of a time slot in today's column of the week grid, as it is drawn now.
async function slot(page, time, dy = 2) {
  const lane = page.locator(`.fc-timegrid-slot-lane[data-time="${time}:00"]`);
  const row = await lane.boundingBox();
  const col = await page.locator(`.fc-timegrid-col[data-date="${today()}"]`).boundingBox();
  return { x: col.x + col.width / 2, y: row.y + dy };
}

async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x, from.y + 6, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 12 });
  await page.mouse.up();
}

const blockNamed = async (page, title) =>
  eventually(async () => (await ipc(page, "plugin:timeblocks|state")).list.find((b) => b.title === title), `the block ${title}`);

test("week view: select a range, drag and resize the block, schedule a task from the side panel", async () => {
  const { page } = await suite.signUp(wide);
  const taskId = await ipc(page, "plugin:tasks|addTask", { task: { title: "Préparer la démo", priority: "high", estimated_hours: 3 } });
  await openCalendar(page, "Week");

  // Selecting 10:00 to 11:00 opens the form for a new block with that period.
  await centre(page, "11:00");
  await drag(page, await slot(page, "10:00"), await slot(page, "10:45", 10));
  const form = page.getByRole("dialog", { name: "Nouveau bloc de temps" });
  await form.waitFor();
  assert.equal(await form.getByLabel("Début *").inputValue(), `${today()}T10:00`);
  assert.equal(await form.getByLabel("Fin *").inputValue(), `${today()}T11:00`);
  await form.getByLabel("Titre *").fill("Deep Work");
  await form.getByRole("button", { name: "Créer" }).click();
  await form.waitFor({ state: "hidden" });
  const event = page.locator('.fc-timegrid-event:has([data-event-title="Deep Work"])');
  await event.waitFor();
  let block = await blockNamed(page, "Deep Work");
  assert.deepEqual([wall(block.start_time), wall(block.end_time)], ["10:00", "11:00"]);

  // Dragged one hour later.
  const box = await event.boundingBox();
  const down = (await slot(page, "11:00")).y - (await slot(page, "10:00")).y;
  await drag(page, { x: box.x + box.width / 2, y: box.y + 8 }, { x: box.x + box.width / 2, y: box.y + 8 + down });
  await toast(page, "Time block moved").waitFor();
  block = await eventually(async () => {
    const b = await blockNamed(page, "Deep Work");
    return wall(b.start_time) === "11:00" && b;
  }, "the moved block");
  assert.equal(wall(block.end_time), "12:00");

  // Resized by its lower edge to 12:30.
  const moved = await event.boundingBox();
  await event.hover();
  const handle = event.locator(".fc-event-resizer-end");
  const edge = await handle.boundingBox();
  await drag(page, { x: edge.x + edge.width / 2, y: edge.y + edge.height / 2 }, { x: edge.x + edge.width / 2, y: moved.y + moved.height + down / 2 });
  await toast(page, "Time block resized").waitFor();
  block = await eventually(async () => {
    const b = await blockNamed(page, "Deep Work");
    return wall(b.end_time) === "12:30" && b;
  }, "the resized block");
  assert.equal(wall(block.start_time), "11:00");

  // The unscheduled task dropped on 14:00 takes its estimated three hours.
  const item = page.locator(`[data-task-id="${taskId}"]`);
  await item.waitFor();
  await centre(page, "14:00");
  const from = await item.boundingBox();
  await drag(page, { x: from.x + 20, y: from.y + from.height / 2 }, await slot(page, "14:00", 4));
  await toast(page, "Task scheduled").waitFor();
  const task = await eventually(async () => {
    const t = await taskWithId(page, taskId);
    return t?.start_time && t;
  }, "the scheduled task");
  assert.deepEqual([wall(task.start_time), wall(task.end_time)], ["14:00", "17:00"]);
  assert.equal(task.all_day, false);
  await item.waitFor({ state: "detached" });
  await page.locator('.fc-timegrid-event:has([data-event-title="Préparer la démo"])').waitFor();
  assert.deepEqual(errorsOf(page), []);
});

test("the agenda lists each occurrence of a weekly task; a block written offline reaches the backend with Sync", async () => {
  const { page } = await suite.signUp(wide);
  const start = new Date(`${today()}T09:30:00`);
  // The page runs in Paris: the instant of 09:30 there today.
  const startIso = await page.evaluate((day) => new Date(`${day}T09:30:00`).toISOString(), today());
  const endIso = new Date(new Date(startIso).getTime() + 3_600_000).toISOString();
  const { rule } = await ipc(page, "plugin:recurrence|patternToRRule", {
    pattern: { frequency: "weekly", interval: 1 },
    start: startIso,
    timeZone: zone,
  });
  await ipc(page, "plugin:tasks|addTask", {
    task: { title: "Point hebdo", start_time: startIso, end_time: endIso, due_date: startIso, recurrence_rule: rule },
  });
  assert.ok(start);

  await openCalendar(page, "Agenda");
  const rows = page.locator('.fc-list-event:has([data-event-title="Point hebdo"])');
  // Today and the four weeks after it.
  await eventually(async () => (await rows.count()) === 5, "five occurrences in the agenda");

  // Offline: the block is stored and queued, not sent.
  await ipc(page, "plugin:sync|setOnline", { online: false });
  await page.getByRole("button", { name: "Time Block" }).click();
  const form = page.getByRole("dialog", { name: "Nouveau bloc de temps" });
  await form.getByLabel("Titre *").fill("Bloc hors ligne");
  await form.getByLabel("Début *").fill(`${today()}T15:00`);
  await form.getByLabel("Fin *").fill(`${today()}T16:00`);
  await form.getByRole("button", { name: "Créer" }).click();
  await form.waitFor({ state: "hidden" });
  const block = await blockNamed(page, "Bloc hors ligne");
  assert.equal(block.synced, false);
  const atBackend = () => backend.sql(`SELECT count(*) FROM public.timeblocks WHERE id = '${block.id}'`);
  assert.equal(await atBackend(), "0");
  await ipc(page, "plugin:sync|setOnline", { online: true });

  await page.getByTitle("Outils").click();
  await page.getByRole("dialog").getByRole("button", { name: /Sync/ }).click();
  await eventually(async () => (await atBackend()) === "1", "the block on the backend");
  await eventually(async () => (await blockNamed(page, "Bloc hors ligne")).synced === true, "the block synced");
  assert.deepEqual(errorsOf(page), []);
});

test("the unscheduled panel counts every open task without a due date and shows them a hundred at a time", async () => {
  const { page } = await suite.signUp(wide);
  await ipc(page, "plugin:sync|setOnline", { online: false });
  for (let i = 0; i < 105; i += 1) await ipc(page, "plugin:tasks|addTask", { task: { title: `Sans date ${i}` } });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Datée", due_date: new Date().toISOString() } });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Finie", status: "done" } });
  await openCalendar(page, "Week");
  const panel = page.locator('section[aria-label="Tâches non planifiées"]').first();
  await panel.locator('[data-unscheduled-count="105"]').waitFor();
  await eventually(async () => (await panel.locator("[data-task-id]").count()) === 100, "the first hundred");
  assert.equal(await panel.locator('[data-title="Datée"], [data-title="Finie"]').count(), 0);
  await panel.getByRole("button", { name: "Afficher plus (5 autres)" }).click();
  await eventually(async () => (await panel.locator("[data-task-id]").count()) === 105, "all of them");
  assert.equal(await panel.getByRole("button", { name: /^Afficher plus/ }).count(), 0);

  // A task written elsewhere joins the count and the list.
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Ajoutée ensuite" } });
  await panel.locator('[data-title="Ajoutée ensuite"]').waitFor();
  await panel.locator('[data-unscheduled-count="106"]').waitFor();
  await ipc(page, "plugin:sync|setOnline", { online: true });
  assert.deepEqual(errorsOf(page), []);
});

test("the timeline shows the open tasks due in the days it covers", async () => {
  const { page } = await suite.signUp(wide);
  const [today, later] = await page.evaluate(() => {
    const now = new Date();
    return [new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12), new Date(now.getFullYear(), now.getMonth() + 3, 1, 12)].map((d) => d.toISOString());
  });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Échéance du jour", due_date: today } });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Déjà faite", due_date: today, status: "done" } });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Plus tard", due_date: later } });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Sans échéance" } });
  await openCalendar(page, "Timeline");
  const timeline = page.locator("[data-timeline]");
  await timeline.getByRole("button", { name: /^Sans projet/ }).click();
  await timeline.getByRole("button", { name: "Échéance du jour" }).first().waitFor();
  for (const title of ["Déjà faite", "Plus tard", "Sans échéance"]) assert.equal(await timeline.getByText(title).count(), 0, title);
  assert.deepEqual(errorsOf(page), []);
});
