// Kanban page with a board of 1,000 cards against the same board with 50, in headless Chromium
// against `brindle serve` and a throwaway backend: navigation until every column is drawn with its
// count, and one drag of a card into another column until the move is written. Prints the medians
// and ratios, and the page's own script, style and layout time.
//   BRINDLE_BENCH=1 BRINDLE_BINARY=build/host/brindle node bench/kanban/run.mjs
import { benchRounds, bridgeCaller, median, ratio, runPageBench, signUpFresh } from "../support/page-bench.mjs";

const rounds = benchRounds(5);

async function measure(browser, serve, backend, count) {
  const { context, page } = await signUpFresh(browser, serve, backend);
  const call = await bridgeCaller(page, serve);
  // Written offline: the figures are about the page, not the backend.
  await call("plugin:sync|setOnline", { online: false });
  await call("plugin:boards|createFromTemplate", { templateId: "scrum" });
  const statuses = ["todo", "in-progress", "done"];
  for (let i = 0; i < count; i += 1)
    await call("plugin:tasks|addTask", { task: { title: `Carte ${i}`, description: `Description ${i % 97}`, status: statuses[i % 3], priority: "medium", tags: [`t${i % 5}`] } });
  const open = [];
  const drag = [];
  // Where the page's time goes (the renderer's own counters, in ms): script, style, layout.
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const counters = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    return { script: m.ScriptDuration * 1000, style: m.RecalcStyleDuration * 1000, layout: m.LayoutDuration * 1000 };
  };
  const spent = (a, b) => Object.fromEntries(Object.keys(a).map((k) => [k, b[k] - a[k]]));
  const openCost = [];
  const dragCost = [];
  for (let r = 0; r < rounds; r += 1) {
    const start = Date.now();
    await page.goto(serve.origin + "/kanban");
    // Drawn: every column with its cards' count (all n placed) and its first cards on screen. Long
    // columns draw further cards as they are scrolled to, so the DOM never holds all of them.
    await page.locator('[data-column-title="Done"] [data-card-id]').first().waitFor();
    await page.waitForFunction((n) => {
      const counts = [...document.querySelectorAll("[data-count-badge]")].map((b) => parseInt(b.textContent, 10));
      return counts.reduce((a, b) => a + b, 0) === n;
    }, count);
    open.push(Date.now() - start);
    // The counters restart with each document: read from zero after the navigation.
    openCost.push(await counters());
    // One card from the backlog into Review, until it shows there.
    const card = page.locator('[data-column-title="Backlog"] [data-card-id]').first();
    const id = await card.getAttribute("data-card-id");
    const from = await card.boundingBox();
    const to = await page.locator('[data-column-title="Review"]').boundingBox();
    // Measured from the press to the written move: the dragged copy appearing, the card shown in
    // Review while still held (the release waits for it, as a hand waits to see where it drops),
    // and the drop written with its toast.
    const inReview = page.locator(`[data-column-title="Review"] [data-card-id="${id}"]`);
    const c0 = await counters();
    const t0 = Date.now();
    await page.mouse.move(from.x + from.width / 2, from.y + 10);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2 + 12, from.y + 22, { steps: 2 });
    await page.locator("[data-drag-overlay]").waitFor();
    await page.mouse.move(to.x + to.width / 2, to.y + 60, { steps: 5 });
    await inReview.waitFor();
    await page.mouse.up();
    await page.locator("[data-sonner-toast]").filter({ hasText: "Tâche déplacée" }).first().waitFor();
    await inReview.waitFor();
    drag.push(Date.now() - t0);
    dragCost.push(spent(c0, await counters()));
  }
  await context.close();
  const medians = (list) => Object.fromEntries(Object.keys(list[0]).map((k) => [k, Math.round(median(list.map((x) => x[k])))]));
  return { open: median(open), drag: median(drag), openCost: medians(openCost), dragCost: medians(dragCost) };
}

await runPageBench("kanban", async ({ backend, serve, browser }) => {
  const small = await measure(browser, serve, backend, 50);
  const large = await measure(browser, serve, backend, 1000);
  console.log(`first draw: 50 cards ${small.open} ms, 1000 cards ${large.open} ms, ratio ${ratio(large.open, small.open)}`);
  console.log(`one drag:   50 cards ${small.drag} ms, 1000 cards ${large.drag} ms, ratio ${ratio(large.drag, small.drag)}`);
  const cost = (c) => `script ${c.script} ms, style ${c.style} ms, layout ${c.layout} ms`;
  console.log(`page time, first draw: 50 cards ${cost(small.openCost)}; 1000 cards ${cost(large.openCost)}`);
  console.log(`page time, one drag:   50 cards ${cost(small.dragCost)}; 1000 cards ${cost(large.dragCost)}`);
});
