// Tasks page with 5,000 tasks against the same page with 50, in headless Chromium against
// `brindle serve` and a throwaway backend: navigation until the list is drawn, and one search
// keystroke until the list shows its answer. Prints the medians and their ratios. Runs only when asked:
//   BRINDLE_BENCH=1 BRINDLE_BINARY=build/host/brindle node bench/tasks-page/run.mjs
import { benchRounds, bridgeCaller, median, ratio, runPageBench, signUpFresh } from "../support/page-bench.mjs";

const rounds = benchRounds(5);

async function measure(browser, serve, backend, count) {
  const { context, page } = await signUpFresh(browser, serve, backend);
  // Written offline (the figures are about the page, not the backend) and from here rather than
  // from the page, which would otherwise hear the whole list again after every single write.
  const call = await bridgeCaller(page, serve);
  await page.goto("about:blank");
  await call("plugin:sync|setOnline", { online: false });
  for (let i = 0; i < count; i += 1)
    await call("plugin:tasks|addTask", { task: { title: `Tâche ${i}`, description: `Description ${i % 97}`, priority: ["low", "medium", "high"][i % 3] } });
  const open = [];
  const search = [];
  for (let r = 0; r < rounds; r += 1) {
    const start = Date.now();
    await page.goto(serve.origin + "/tasks");
    await page.locator(`[data-task-count="${count}"] [data-task-card]`).first().waitFor();
    open.push(Date.now() - start);
    const field = page.getByPlaceholder("Rechercher une tâche...");
    await field.focus();
    // "9" keeps about a fifth of the list, so the answer is a real re-render of a long list.
    const typed = await page.evaluate(() => {
      const input = document.querySelector('input[type="search"]');
      const grid = () => document.querySelector("[data-task-count]")?.getAttribute("data-task-count");
      const before = grid();
      return new Promise((resolve) => {
        const t0 = performance.now();
        const observer = new MutationObserver(() => {
          if (grid() !== before) {
            observer.disconnect();
            requestAnimationFrame(() => resolve(performance.now() - t0));
          }
        });
        observer.observe(document.body, { subtree: true, childList: true, attributes: true });
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        setter.call(input, "9");
        input.dispatchEvent(new Event("input", { bubbles: true }));
      });
    });
    search.push(typed);
  }
  await context.close();
  return { open: median(open), search: median(search) };
}

await runPageBench("tasks-page", async ({ backend, serve, browser }) => {
  const small = await measure(browser, serve, backend, 50);
  const large = await measure(browser, serve, backend, 5000);
  console.log(`navigation to a drawn list: 50 tasks ${small.open} ms, 5000 tasks ${large.open} ms, ratio ${ratio(large.open, small.open)}`);
  console.log(`one search keystroke:       50 tasks ${small.search.toFixed(1)} ms, 5000 tasks ${large.search.toFixed(1)} ms, ratio ${ratio(large.search, small.search)}`);
});
