// The note editor with a 2,000-block note against a 20-block note, in headless Chromium against
// `brindle serve` and a throwaway backend: opening the note until its last block is drawn, and one
// keystroke until the screen shows it (the frame after the editor's DOM changed). Prints medians
// and their ratios. Runs only when asked:
//   BRINDLE_BENCH=1 BRINDLE_BINARY=build/host/brindle node bench/notes-editor/run.mjs
import { benchRounds, ipc, median, ratio, runPageBench, signUpFresh } from "../support/page-bench.mjs";

const rounds = benchRounds(3);
const keystrokes = Number(process.env.KEYSTROKES ?? 30);

function noteDocument(count) {
  const blocks = [];
  const lines = [];
  for (let i = 0; i < count; i += 1) {
    const text = `Paragraphe ${i} : une ligne de note ordinaire, avec quelques mots de plus pour faire une vraie ligne.`;
    if (i % 10 === 0) {
      blocks.push({ type: "heading", props: { level: 2 }, content: [{ type: "text", text: `Section ${i}`, styles: {} }] });
      lines.push(`## Section ${i}`);
    } else {
      blocks.push({ type: i % 10 === 5 ? "bulletListItem" : "paragraph", content: [{ type: "text", text, styles: {} }] });
      lines.push(i % 10 === 5 ? `* ${text}` : text);
    }
  }
  return { blocks, markdown: lines.join("\n\n") };
}

async function measure(browser, serve, backend, count) {
  const { context, page } = await signUpFresh(browser, serve, backend);
  await ipc(page, "plugin:sync|setOnline", { online: false });
  const doc = noteDocument(count);
  const id = await ipc(page, "plugin:notes|addNote", { note: { title: `Note de ${count} blocs`, content: doc.markdown, content_blocks: doc.blocks } });

  const open = [];
  const keys = [];
  for (let r = 0; r < rounds; r += 1) {
    const start = Date.now();
    await page.goto(`${serve.origin}/notes?id=${id}`);
    const last = page.locator("[data-note-editor] .bn-block-outer").nth(count - 1);
    await last.waitFor();
    open.push(Date.now() - start);

    // Typing in the middle of the document.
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
      keys.push(await page.evaluate(() => window.__keystroke));
    }
    // Let the automatic save run before the next round.
    await page.waitForTimeout(1500);
  }
  await context.close();
  return { open: median(open), key: median(keys) };
}

await runPageBench("notes-editor", async ({ backend, serve, browser }) => {
  const small = await measure(browser, serve, backend, 20);
  const large = await measure(browser, serve, backend, 2000);
  console.log(`opening until the last block is drawn: 20 blocks ${small.open} ms, 2000 blocks ${large.open} ms, ratio ${ratio(large.open, small.open)}`);
  console.log(`one keystroke until drawn:             20 blocks ${small.key.toFixed(1)} ms, 2000 blocks ${large.key.toFixed(1)} ms, ratio ${ratio(large.key, small.key)}`);
});
