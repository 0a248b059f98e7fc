// Takes the screenshots of the demo video: a throwaway backend and `brindle serve`, a new user with
// a few tasks and notes, then one picture per page, in the order the video shows them.
// Usage: BRINDLE_BINARY=build/host/brindle node tools/demo-video/record.mjs OUT_DIR
import { mkdirSync } from "node:fs";
import { join } from "node:path";

import { startBackend } from "../../tests/e2e/support/backend.mjs";
import { launchBrowser, startServe } from "../../tests/e2e/support/serve.mjs";
import { ipc, signUpFresh } from "../../tests/e2e/support/session.mjs";

const out = process.argv[2];
if (!out) throw new Error("usage: record.mjs OUT_DIR");
mkdirSync(out, { recursive: true });

// BRINDLE_DEMO_PUBLIC_ONLY=1 records the public pages only, without a backend.
const publicOnly = process.env.BRINDLE_DEMO_PUBLIC_ONLY === "1";
const backend = publicOnly ? null : await startBackend();
const serve = await startServe(backend?.env ?? {});
const browser = await launchBrowser();

async function publicPage() {
  const context = await serve.newContext(browser, { viewport: { width: 1280, height: 720 } });
  await context.addInitScript(() => localStorage.setItem("brindle-cookie-consent", "true"));
  return { page: await context.newPage() };
}

try {
  const { page } = publicOnly ? await publicPage() : await signUpFresh(browser, serve, backend, { viewport: { width: 1280, height: 720 } });
  const tasks = publicOnly ? [] : [
    ["Préparer la réunion de lancement", "high", "in-progress"],
    ["Relire la proposition commerciale", "medium", "todo"],
    ["Planifier le sprint 12", "high", "todo"],
    ["Envoyer le compte rendu", "low", "done"],
  ];
  for (const [title, priority, status] of tasks) {
    const due_date = new Date(Date.now() + 2 * 86400000).toISOString();
    await ipc(page, "plugin:tasks|addTask", { task: { title, priority, status, due_date } });
  }
  for (const title of publicOnly ? [] : ["Idées pour le trimestre", "Notes de réunion du lundi"])
    await ipc(page, "plugin:notes|addNote", { note: { title } });

  let n = 0;
  const shoot = async (path, settle) => {
    await page.goto(serve.origin + path);
    await page.waitForLoadState("networkidle").catch(() => undefined);
    if (settle) await settle();
    await page.waitForTimeout(1500);
    n += 1;
    await page.screenshot({ path: join(out, `shot-${String(n).padStart(2, "0")}.png`) });
  };
  await shoot("/");
  if (publicOnly) {
    await shoot("/", () => page.getByRole("tab", { name: "Avantages" }).click());
    await shoot("/", () => page.getByRole("heading", { name: "Télécharger Brindle" }).scrollIntoViewIfNeeded());
    for (const path of ["/login", "/signup", "/cookies"]) await shoot(path);
  } else {
    for (const path of ["/dashboard", "/tasks", "/notes", "/kanban", "/calendar", "/pomodoro", "/analytics"]) await shoot(path);
  }
} finally {
  await browser.close();
  await serve.stop();
  await backend?.stop();
}
