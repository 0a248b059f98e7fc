// Calendar week view with 2,000 time blocks in the month against the same view with 50, in
// headless Chromium against `brindle serve` and a throwaway backend: navigation until the week
// grid shows its first event, and one drag of a block until the grid shows it moved. Prints the
// medians and their ratios. Runs only when asked:
//   BRINDLE_BENCH=1 BRINDLE_BINARY=build/host/brindle node bench/calendar/run.mjs
import { benchRounds, bridgeCaller, median, ratio, runPageBench, signUpFresh } from "../support/page-bench.mjs";

const rounds = benchRounds(5);
const pad = (n) => String(n).padStart(2, "0");

async function measure(browser, serve, backend, count) {
  const { context, page } = await signUpFresh(browser, serve, backend, { timezoneId: "UTC", viewport: { width: 1440, height: 1100 } });
  const call = await bridgeCaller(page, serve);
  await page.goto("about:blank");
  // Written offline: the figures are about the page, not the backend.
  await call("plugin:sync|setOnline", { online: false });
  const now = new Date();
  const year = now.getUTCFullYear();
  const month = now.getUTCMonth();
  const days = new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
  const today = `${year}-${pad(month + 1)}-${pad(now.getUTCDate())}`;
  // The block that is dragged: today 06:00 to 07:00, alone in its hour.
  const probe = await call("plugin:timeblocks|addTimeBlock", {
    block: { title: "Probe", start_time: `${today}T06:00:00.000Z`, end_time: `${today}T07:00:00.000Z` },
  });
  for (let i = 1; i < count; i += 1) {
    const day = 1 + (i % days);
    const hour = 8 + (i % 12);
    const minute = (i * 15) % 60;
    const start = new Date(Date.UTC(year, month, day, hour, minute));
    await call("plugin:timeblocks|addTimeBlock", {
      block: { title: `Bloc ${i}`, start_time: start.toISOString(), end_time: new Date(start.getTime() + 1_800_000).toISOString() },
    });
  }
  const open = [];
  const dragged = [];
  for (let r = 0; r < rounds; r += 1) {
    const start = Date.now();
    await page.goto(serve.origin + "/calendar");
    await page.getByRole("button", { name: "Week", exact: true }).click();
    await page.locator('.fc-timegrid-event [data-event-title="Probe"]').waitFor();
    open.push(Date.now() - start);
    // Drag the probe by one hour, alternately down and back up, until the grid draws it there.
    const event = page.locator('.fc-timegrid-event:has([data-event-title="Probe"])');
    // The probe's hours in the middle of the grid: a drop near its edge would scroll it meanwhile.
    await page.locator('.fc-timegrid-slot-lane[data-time="07:00:00"]').evaluate((el) => el.scrollIntoView({ block: "center" }));
    const box = await event.boundingBox();
    const lane = async (t) => (await page.locator(`.fc-timegrid-slot-lane[data-time="${t}"]`).boundingBox()).y;
    const hour = (await lane("07:00:00")) - (await lane("06:00:00"));
    const dy = r % 2 === 0 ? hour : -hour;
    const x = box.x + box.width / 2;
    const y = box.y + 8;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + Math.sign(dy) * 6, { steps: 3 });
    await page.mouse.move(x, y + dy, { steps: 10 });
    const t0 = Date.now();
    await page.mouse.up();
    const wanted = r % 2 === 0 ? "07:00:00.000Z" : "06:00:00.000Z";
    await page.locator("[data-sonner-toast]").filter({ hasText: "Time block moved" }).first().waitFor();
    dragged.push(Date.now() - t0);
    const state = await call("plugin:timeblocks|state", {});
    const moved = state.list.find((b) => b.id === probe.id);
    if (!moved.start_time.endsWith(wanted)) throw new Error(`the probe did not move: ${moved.start_time}`);
  }
  await context.close();
  return { open: median(open), drag: median(dragged) };
}

await runPageBench("calendar", async ({ backend, serve, browser }) => {
  const small = await measure(browser, serve, backend, 50);
  const large = await measure(browser, serve, backend, 2000);
  console.log(`week view opened: 50 blocks ${small.open} ms, 2,000 blocks ${large.open} ms, ratio ${ratio(large.open, small.open)}`);
  console.log(`one drag: 50 blocks ${small.drag} ms, 2,000 blocks ${large.drag} ms, ratio ${ratio(large.drag, small.drag)}`);
});
