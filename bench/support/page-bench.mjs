// What the page benchmarks (bench/*/run.mjs) share: their one opt-in switch, the start-up of a
// throwaway backend, `brindle serve` and headless Chromium (the e2e suites' own modules, so both
// start the application the same way), bridge calls, and the figures' median and ratio.
// A page benchmark takes minutes and two large data sets, so it runs only when asked:
//   BRINDLE_BENCH=1 BRINDLE_BINARY=build/host/brindle node bench/<name>/run.mjs
import { startBackend } from "../../tests/e2e/support/backend.mjs";
import { launchBrowser, startServe } from "../../tests/e2e/support/serve.mjs";

export { ipc, signUpFresh } from "../../tests/e2e/support/session.mjs";

/** Rounds per data size: `ROUNDS` from the environment, else the benchmark's own default. */
export const benchRounds = (fallback) => Number(process.env.ROUNDS ?? fallback);

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** How many times the large case's figure is the small one's, as printed: two decimals. */
export const ratio = (large, small) => (large / small).toFixed(2);

/**
 * Bridge calls made from Node rather than from a page: once the page has gone to about:blank,
 * writing a large data set no longer makes it hear every change. `page` must be on a served page
 * when this is called (it carries the per-run token). Answers `call(cmd, args)`, which resolves to
 * the command's data and rejects with its error text.
 */
export async function bridgeCaller(page, serve) {
  const token = await page.evaluate(() => document.querySelector('meta[name="brindle-ipc-token"]').content);
  return async (cmd, args) => {
    const res = await fetch(serve.origin + "/__ipc", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Brindle-Token": token, Origin: serve.origin, ...serve.headers },
      body: JSON.stringify({ cmd, args }),
    });
    const reply = await res.json();
    if (!reply.ok) throw new Error(reply.error);
    return reply.data;
  };
}

/**
 * Runs `body({ backend, serve, browser })` once the three are up, then stops whichever of them
 * started, even when a measure fails halfway. Without BRINDLE_BENCH=1 it only says how to run.
 */
export async function runPageBench(name, body) {
  if (process.env.BRINDLE_BENCH !== "1") {
    console.log(`bench/${name}: set BRINDLE_BENCH=1 to run it`);
    return;
  }
  const backend = await startBackend();
  try {
    const serve = await startServe(backend.env);
    try {
      const browser = await launchBrowser();
      try {
        await body({ backend, serve, browser });
      } finally {
        await browser.close();
      }
    } finally {
      await serve.stop();
    }
  } finally {
    await backend.stop();
  }
}
