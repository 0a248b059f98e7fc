// Every page, signed out and signed in, checked by axe-core in headless Chromium against `brindle
// serve`: no serious or critical violation, in the light and the dark theme; each page has one main
// landmark and one banner, and lets the reader zoom.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { test } from "node:test";

import { allPages } from "./support/routes.mjs";
import { answerCookieBanner, ipc, signedInSuite } from "./support/session.mjs";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const suite = signedInSuite();

// Rules whose findings fail the test whatever impact axe gives them: the landmarks and the zoom.
const alwaysChecked = ["landmark-one-main", "landmark-no-duplicate-main", "landmark-no-duplicate-banner", "meta-viewport", "meta-viewport-large"];

/** The violations that matter on the page as it is drawn now, one line each. */
async function violations(page) {
  await page.evaluate(axeSource);
  const found = await page.evaluate(async (always) => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    const lines = result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical" || always.includes(v.id))
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 4).map((n) => `${n.target.join(" ")} ${n.failureSummary?.split("\n")[1]?.trim() ?? ""}`).join(" | ")}`);
    // One main landmark and one banner (a header outside any sectioning element), counted here too.
    const mains = document.querySelectorAll("main, [role=main]").length;
    const banners = [...document.querySelectorAll("header, [role=banner]")].filter(
      (h) => h.getAttribute("role") === "banner" || !h.parentElement?.closest("article, aside, main, nav, section, [role=main], [role=dialog]"),
    ).length;
    if (mains !== 1) lines.push(`${mains} main landmarks`);
    if (banners !== 1) lines.push(`${banners} banners`);
    const viewport = document.querySelector('meta[name="viewport"]')?.getAttribute("content") ?? "";
    if (/maximum-scale|user-scalable\s*=\s*no/.test(viewport)) lines.push(`zoom limited: ${viewport}`);
    return lines;
  }, alwaysChecked);
  const url = new URL(page.url());
  return found.map((line) => `${url.pathname}${url.search}: ${line}`);
}

async function visitAll(page, label, extra = []) {
  const found = [];
  for (const path of [...allPages, ...extra]) {
    await page.goto(suite.serve.origin + path);
    await page.waitForLoadState("networkidle");
    if (path.startsWith("/notes?id=")) await page.locator("[data-note-editor] .bn-editor").waitFor();
    // Lazy parts and the first store answers are in once the page has been still for a moment.
    await page.waitForTimeout(500);
    found.push(...(await violations(page)).map((line) => `[${label}] ${line}`));
  }
  return found;
}

test("accessibility: no page, signed out or signed in, light or dark, has a serious or critical violation", async () => {
  const found = [];
  for (const colorScheme of ["light", "dark"]) {
    const context = await suite.serve.newContext(suite.browser, { viewport: { width: 1280, height: 800 }, colorScheme });
    await answerCookieBanner(context);
    const page = await context.newPage();
    found.push(...(await visitAll(page, `signed out, ${colorScheme}`)));
    await context.close();
  }
  for (const colorScheme of ["light", "dark"]) {
    const { page } = await suite.signUp({ colorScheme });
    // Something on each page: a task due today, a note (and its editor), a running timer in the header.
    await ipc(page, "plugin:tasks|addTask", { task: { title: "Relire le rapport", priority: "high", due_date: new Date().toISOString() } });
    const note = await ipc(page, "plugin:notes|addNote", { note: { title: "Compte rendu", content: "Points abordés" } });
    await ipc(page, "plugin:pomodoro|reset");
    await ipc(page, "plugin:pomodoro|startWork");
    found.push(...(await visitAll(page, `signed in, ${colorScheme}`, [`/notes?id=${note}`])));
    await ipc(page, "plugin:pomodoro|reset");
    await suite.context.close();
    suite.context = undefined;
  }
  assert.deepEqual(found, []);
});
