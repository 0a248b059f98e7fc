// The note editor of Brindle against its floor, the same editor kit on a bare page (bare/: the
// version in web/node_modules, the same options and style sheets, no application code, no bridge),
// both on the same 20- and 2,000-block note, in one headless Chromium against `brindle serve`, a
// throwaway backend and a static server for the bare page. Two measures: opening the note until
// its last block is drawn, and one keystroke until the screen shows it (the frame after the
// editor's DOM changed). The four pages take their rounds in turn, so a change of load on the
// machine weighs on all of them. Prints medians, Brindle/bare and 2,000/20 ratios, and the load
// average. Runs only when asked:
//   BRINDLE_BENCH=1 BRINDLE_BINARY=build/host/brindle node bench/notes-editor/run.mjs
// TRACE_DIR=<folder> also writes a Chromium performance trace of each page's last 2,000-block
// round (opening and typing), to open in the browser's performance panel.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { loadavg, tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";

import { benchRounds, ipc, median, ratio, runPageBench, signUpFresh } from "../support/page-bench.mjs";
import { noteDocument } from "./document.mjs";

const rounds = benchRounds(5);
const keystrokes = Number(process.env.KEYSTROKES ?? 30);
const sizes = [20, 2000];
const traceDir = process.env.TRACE_DIR;

const here = fileURLToPath(new URL(".", import.meta.url));
const repo = join(here, "..", "..");

/** Builds the bare page with the application's own Vite into a temporary folder; answers the folder. */
async function buildBarePage() {
  const out = mkdtempSync(join(tmpdir(), "brindle-bench-bare-"));
  const vite = join(repo, "web", "node_modules", ".bin", "vite");
  const proc = spawn(vite, ["build", "--config", join(here, "bare", "vite.config.mjs")], {
    cwd: join(repo, "web"),
    env: { ...process.env, BARE_OUT: out },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  proc.stdout.on("data", (c) => (output += c));
  proc.stderr.on("data", (c) => (output += c));
  const code = await new Promise((resolve) => proc.on("exit", resolve));
  if (code !== 0) throw new Error(`the bare editor page did not build (${code}):\n${output.slice(-4000)}`);
  return out;
}

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".woff": "font/woff", ".woff2": "font/woff2", ".json": "application/json" };

/** Serves the built bare page and, at /document?blocks=N, the blocks of the benchmark's note. */
async function serveBarePage(root) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname === "/document") {
      const count = Number(url.searchParams.get("blocks"));
      if (!Number.isInteger(count) || count < 1 || count > 100000) {
        res.writeHead(400).end("blocks: a whole number from 1 to 100000");
        return;
      }
      res.writeHead(200, { "Content-Type": types[".json"] }).end(JSON.stringify(noteDocument(count).blocks));
      return;
    }
    const path = normalize(join(root, url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname)));
    if (!path.startsWith(root + sep)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = readFileSync(path);
      res.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

/**
 * Brindle's page, on a note of each size written offline through the bridge: one account holds
 * both notes (the core serves one signed-in user at a time), and one tab opens them in turn, as a
 * person would; a second tab of the same user would hear every change of the first.
 */
async function brindleTargets(browser, serve, backend) {
  const { context, page } = await signUpFresh(browser, serve, backend);
  reportErrors("brindle", page);
  await ipc(page, "plugin:sync|setOnline", { online: false });
  const targets = [];
  for (const count of sizes) {
    const doc = noteDocument(count);
    const id = await ipc(page, "plugin:notes|addNote", { note: { title: `Note de ${count} blocs`, content: doc.markdown, content_blocks: doc.blocks } });
    targets.push({ name: "brindle", count, context, page, url: `${serve.origin}/notes?id=${id}`, open: [], keys: [] });
  }
  return targets;
}

/** The bare page on the same notes, in a context and tab of its own with the same window size. */
async function bareTargets(browser, bare) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  reportErrors("bare", page);
  return sizes.map((count) => ({ name: "bare", count, context, page, url: `${bare.origin}/?blocks=${count}`, open: [], keys: [] }));
}

/** Page errors go to the terminal: a page that fails shows why instead of only timing out. */
function reportErrors(name, page) {
  page.on("pageerror", (error) => console.error(`[${name}] ${error.message}`));
  // Resources that fail to load (the avatar service, unreachable offline) do not stop a page.
  page.on("console", (m) => m.type() === "error" && !m.text().startsWith("Failed to load resource") && console.error(`[${name}] ${m.text()}`));
}

/** One round: open the note until its last block is drawn, then type in the middle of it. */
async function round(target, trace) {
  const { page, count } = target;
  await page.bringToFront();
  if (trace) await page.context().browser().startTracing(page, { path: trace, screenshots: false });
  const start = Date.now();
  await page.goto(target.url);
  await page.locator("[data-note-editor] .bn-block-outer").nth(count - 1).waitFor();
  target.open.push(Date.now() - start);

  const middle = page.locator("[data-note-editor] .bn-block-outer").nth(Math.floor(count / 2) + 1).locator(".bn-inline-content").first();
  await middle.click();
  await page.keyboard.press("End");
  for (let k = 0; k < keystrokes; k += 1) {
    await page.evaluate(() => {
      const root = document.querySelector("[data-note-editor] .bn-editor");
      window.__keystroke = new Promise((resolve) => {
        let t0 = 0;
        const onKey = () => (t0 = performance.now());
        window.addEventListener("keydown", onKey, { capture: true, once: true });
        const observer = new MutationObserver(() => {
          observer.disconnect();
          requestAnimationFrame(() => resolve(performance.now() - t0));
        });
        observer.observe(root, { subtree: true, childList: true, characterData: true });
      });
    });
    await page.keyboard.press("x");
    target.keys.push(await page.evaluate(() => window.__keystroke));
  }
  if (trace) await page.context().browser().stopTracing();
  // Let Brindle's automatic save run before the next round (the bare page waits the same).
  await page.waitForTimeout(1500);
}

await runPageBench("notes-editor", async ({ backend, serve, browser }) => {
  const out = await buildBarePage();
  const bare = await serveBarePage(out);
  const targets = [];
  const loads = [];
  try {
    const brindle = await brindleTargets(browser, serve, backend);
    const floor = await bareTargets(browser, bare);
    for (const i of sizes.keys()) targets.push(brindle[i], floor[i]);
    if (traceDir) mkdirSync(traceDir, { recursive: true });
    for (let r = 0; r < rounds; r += 1) {
      for (const target of targets) {
        const trace = traceDir && r === rounds - 1 && target.count === 2000 ? join(traceDir, `${target.name}-${target.count}.json`) : undefined;
        await round(target, trace);
      }
      loads.push(loadavg()[0]);
    }
  } finally {
    for (const context of new Set(targets.map((t) => t.context))) await context.close().catch(() => undefined);
    await bare.stop();
    rmSync(out, { recursive: true, force: true });
  }

  const figure = (name, count) => {
    const t = targets.find((x) => x.name === name && x.count === count);
    return { open: median(t.open), key: median(t.keys) };
  };
  const [b20, b2k, f20, f2k] = [figure("brindle", 20), figure("brindle", 2000), figure("bare", 20), figure("bare", 2000)];
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`${rounds} rounds, ${keystrokes} keystrokes a round; medians`);
  console.log("                              Brindle 20 | bare 20  | Brindle 2000 | bare 2000 | Brindle/bare 20 | Brindle/bare 2000 | 2000/20 Brindle | 2000/20 bare");
  for (const [label, key] of [["opening until last block drawn", "open"], ["one keystroke until drawn", "key"]]) {
    console.log(
      `${label.padEnd(30)}${ms(b20[key]).padStart(10)} |${ms(f20[key]).padStart(9)} |${ms(b2k[key]).padStart(13)} |${ms(f2k[key]).padStart(10)} |` +
        `${ratio(b20[key], f20[key]).padStart(16)} |${ratio(b2k[key], f2k[key]).padStart(18)} |${ratio(b2k[key], b20[key]).padStart(16)} |${ratio(f2k[key], f20[key]).padStart(13)}`,
    );
  }
  console.log(`load average (1 min) after each round: ${loads.map((l) => l.toFixed(1)).join(", ")}`);
});
