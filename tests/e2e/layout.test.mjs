// The signed-in layout in headless Chromium against `brindle serve` and a throwaway backend:
// header (wide and narrow), keyboard navigation, command palette, theme, credits, Sync.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, ipc, signedInSuite } from "./support/session.mjs";

const pages = ["Dashboard", "Tasks", "Notes", "Calendar", "Kanban", "Analytics", "Pomodoro", "Tags", "Embeddings"];

let backend;
let serve;
let browser;
const suite = signedInSuite({ ready: (started) => ({ backend, serve, browser } = started) });

async function signedIn(options) {
  const session = await suite.signUp(options);
  return session;
}

/** The texts of the tooltip shown while the pointer rests on `locator`. */
async function tooltipOf(page, locator) {
  await page.mouse.move(0, 0);
  await locator.hover();
  const tip = page.getByRole("tooltip");
  await tip.waitFor();
  return (await tip.textContent()).trim();
}

test("wide header: pages, new, tools and account menus; the stores are loaded once", async () => {
  const fetched = [];
  const { page, email } = await signedIn();
  page.on("request", (r) => r.url().endsWith("/__ipc") && fetched.push(JSON.parse(r.postData()).cmd));
  await page.reload();

  await page.getByRole("link", { name: "Brindle" }).waitFor();
  await page.getByRole("button", { name: "Dashboard" }).click();
  const menu = page.getByRole("menu");
  await menu.getByText("Navigation").waitFor();
  assert.deepEqual(await menu.getByRole("menuitem").allTextContents(), pages);
  assert.equal(await menu.getByRole("menuitem", { name: "Dashboard" }).getAttribute("aria-current"), "page");
  await page.keyboard.press("Escape");

  await page.getByRole("button", { name: "Nouveau" }).click();
  assert.deepEqual(await page.getByRole("menu").getByRole("menuitem").allTextContents(), ["Tâche", "Note"]);
  assert.equal(await page.getByRole("menuitem", { name: "Tâche" }).getAttribute("href"), "/tasks");
  await page.keyboard.press("Escape");

  assert.ok(await page.getByTitle("Recherche sémantique IA (Ctrl+/)").isVisible());

  await page.getByTitle("Outils").click();
  const tools = page.getByRole("dialog");
  for (const row of ["Outils", "Crédits IA", "Connexion", "Synchronisation", "Thème"]) await tools.getByText(row, { exact: true }).waitFor();
  await tools.getByTestId("credits-widget").filter({ hasText: "10" }).waitFor();
  assert.equal(await tools.getByTestId("connection-badge").textContent(), "Online");
  await tools.getByRole("button", { name: "Sync" }).waitFor();
  await tools.getByRole("button", { name: "Toggle theme" }).waitFor();
  await page.keyboard.press("Escape");

  await page.getByRole("button", { name: "Mon compte" }).click();
  const account = page.getByRole("menu");
  await account.getByText("Mon compte").waitFor();
  await account.getByText(email).waitFor();
  assert.equal(await account.getByRole("menuitem", { name: "Profil" }).getAttribute("href"), "/profile");
  assert.equal(await account.getByRole("menuitem", { name: "Se déconnecter" }).getAttribute("href"), "/logout");
  await page.keyboard.press("Escape");

  // The layout loads the four stores together after the platform's delay (0 in serve mode).
  await eventually(
    () => ["plugin:folders|fetchFolders", "plugin:tasks|fetchTasks", "plugin:notes|fetchNotes", "plugin:tags|fetchTags"].every((c) => fetched.includes(c)),
    "the store fetches",
  );

  // Another page: the current entry follows the address.
  await page.goto(serve.origin + "/tags");
  await page.getByRole("button", { name: "Tags" }).click();
  assert.equal(await page.getByRole("menuitem", { name: "Tags" }).getAttribute("aria-current"), "page");
});

test("the prefetcher hints the related pages after two seconds, and each hovered link once", async () => {
  const { page } = await signedIn();
  const hints = () => page.evaluate(() => [...document.querySelectorAll('link[rel="prefetch"]')].map((l) => new URL(l.href).pathname));
  await eventually(async () => (await hints()).length === 4, "the related pages");
  assert.deepEqual(await hints(), ["/tasks", "/notes", "/calendar", "/analytics"]);
  const brand = page.getByRole("link", { name: "Brindle" });
  await brand.hover();
  await page.mouse.move(600, 600);
  await brand.hover();
  await page.getByRole("button", { name: "Mon compte" }).click();
  await page.getByRole("menuitem", { name: "Profil" }).hover();
  assert.deepEqual(await hints(), ["/tasks", "/notes", "/calendar", "/analytics", "/dashboard", "/profile"]);
});

test("narrow header: a side sheet holds navigation, profile, tools and sign-out", async () => {
  const { page, email } = await signedIn({ viewport: { width: 800, height: 900 } });
  assert.equal(await page.getByRole("button", { name: "Nouveau" }).isVisible(), false);
  assert.ok(await page.getByTitle("Recherche sémantique IA", { exact: true }).isVisible());
  await page.getByRole("button", { name: "Open menu" }).click();
  const sheet = page.getByRole("dialog", { name: "Menu" });
  await sheet.getByText("NAVIGATION").waitFor();
  const nav = sheet.getByRole("navigation");
  assert.deepEqual(await nav.getByRole("link").allTextContents(), pages);
  assert.equal(await nav.getByRole("link", { name: "Dashboard" }).getAttribute("aria-current"), "page");
  const profile = sheet.getByRole("link", { name: new RegExp(`Profil.*${email.replace(/\./g, "\\.")}`) });
  assert.equal(await profile.getAttribute("href"), "/profile");
  await sheet.getByText("OUTILS").waitFor();
  for (const row of ["Crédits IA", "Status", "Sync", "Thème"]) await sheet.getByText(row, { exact: true }).first().waitFor();
  assert.equal(await sheet.getByTestId("connection-badge").textContent(), "Online");
  assert.equal(await sheet.getByRole("link", { name: "Se déconnecter" }).getAttribute("href"), "/logout");
});

test('"g" then a letter moves between pages, never while typing, and only within a second', async () => {
  const { page } = await signedIn();
  await page.keyboard.press("g");
  await page.getByRole("status").filter({ hasText: "Touche suivante :" }).filter({ hasText: "+ [D/T/N/C/K/A/P/M/S]" }).waitFor();
  await page.keyboard.press("t");
  await page.waitForURL(/\/tasks$/);
  await page.getByRole("heading", { name: "Mes Tâches" }).waitFor();

  // A pause longer than a second forgets the prefix.
  await page.keyboard.press("g");
  await page.waitForTimeout(1300);
  await page.keyboard.press("d");
  await page.waitForTimeout(300);
  assert.match(page.url(), /\/tasks$/);

  // Inside a text field the letters are typed.
  await page.goto(serve.origin + "/tags");
  await page.getByRole("button", { name: "New Tag" }).click();
  await page.getByLabel("Name *").click();
  await page.keyboard.type("gt");
  await page.waitForTimeout(300);
  assert.equal(await page.getByLabel("Name *").inputValue(), "gt");
  assert.match(page.url(), /\/tags$/);
});

test("the command palette filters by label and by keyword, and runs the chosen command", async () => {
  const { page } = await signedIn();
  const palette = page.getByRole("dialog", { name: "Command palette" });
  const field = page.getByPlaceholder("Type a command or search...");
  const listed = () => palette.getByRole("option").allTextContents();

  // The documentation is offered only by a build that names its address (BRINDLE_DOCS_URL).
  const documented = Boolean(process.env.BRINDLE_DOCS_URL);
  await page.keyboard.press("Control+k");
  await field.waitFor();
  assert.equal((await listed()).length, documented ? 19 : 18);
  for (const group of ["Navigation", "Actions", "Theme", "Help"]) await palette.getByText(group, { exact: true }).waitFor();

  const cases = [
    { typed: "CALENDAR", expected: ["Go to Calendar"] }, // label, any case
    { typed: "writing", expected: ["Go to Notes"] }, // keyword only
    { typed: "Night", expected: ["Switch to Dark Theme"] }, // keyword, typed in capitals
    { typed: "folder", expected: ["Create New Folder"] },
    { typed: "documentation", expected: documented ? ["Open Documentation"] : [] },
    { typed: "help", expected: documented ? ["View Keyboard Shortcuts", "Open Documentation"] : ["View Keyboard Shortcuts"] },
  ];
  for (const { typed, expected } of cases) {
    await field.fill(typed);
    assert.deepEqual(await listed(), expected, typed);
  }
  // French words find their commands too, with or without their accents.
  const french = [
    { typed: "tâches", expected: ["Go to Tasks"] },
    { typed: "taches", expected: ["Go to Tasks"] },
    { typed: "CALENDRIER", expected: ["Go to Calendar"] },
    { typed: "modeles", expected: ["Go to Templates"] },
    { typed: "paramètres", expected: ["Go to Settings"] },
    { typed: "sombre", expected: ["Switch to Dark Theme"] },
    { typed: "raccourcis", expected: ["View Keyboard Shortcuts"] },
  ];
  for (const { typed, expected } of french) {
    await field.fill(typed);
    assert.deepEqual(await listed(), expected, typed);
  }
  await field.fill("zzzz");
  await palette.getByText("No results found.").waitFor();

  // Escape closes; opening again starts from an empty field.
  await page.keyboard.press("Escape");
  await palette.waitFor({ state: "hidden" });
  await page.keyboard.press("Control+k");
  assert.equal(await field.inputValue(), "");

  await field.fill("dark");
  await palette.getByRole("option", { name: "Switch to Dark Theme" }).click();
  await palette.waitFor({ state: "hidden" });
  await eventually(() => page.evaluate(() => document.documentElement.classList.contains("dark")), "the dark theme");

  // The shortcuts help: every group, "Ctrl" off a Mac.
  await page.keyboard.press("Control+Shift+?");
  const help = page.getByRole("dialog", { name: "Raccourcis clavier" });
  await help.getByText("Les raccourcis de chaque page ne s'appliquent pas pendant la saisie dans un champ.").waitFor();
  for (const group of ["Général", "Navigation", "Tâches", "Éditeur de notes", "Calendrier", "Kanban", "Pomodoro", "Thème"])
    await help.getByRole("region", { name: group }).waitFor();
  const row = help.getByRole("listitem").filter({ hasText: "Ouvrir la palette de commandes" });
  assert.deepEqual(await row.locator("kbd").allTextContents(), ["Ctrl", "K"]);
  await page.keyboard.press("Escape");
  await help.waitFor({ state: "hidden" });
});

test("on a Mac, Command+K opens the palette and Control+K the semantic search", async () => {
  const { page } = await signedIn();
  await page.addInitScript(() => {
    Object.defineProperty(Navigator.prototype, "platform", { get: () => "MacIntel" });
    window.addEventListener("brindle:open-semantic-search", () => (window.__semanticSearchOpened = (window.__semanticSearchOpened ?? 0) + 1));
  });
  await page.reload();
  await page.getByRole("button", { name: "Mon compte" }).waitFor();
  const palette = page.getByRole("dialog", { name: "Command palette" });

  await page.keyboard.press("Control+k");
  await page.waitForTimeout(300);
  assert.equal(await palette.count(), 0);
  assert.equal(await page.evaluate(() => window.__semanticSearchOpened), 1);

  assert.ok(await page.getByTitle("Recherche sémantique IA (⌘/)").isVisible());
  await page.keyboard.press("Meta+/");
  assert.equal(await page.evaluate(() => window.__semanticSearchOpened), 2);

  await page.keyboard.press("Meta+k");
  await palette.waitFor();
  await page.keyboard.press("Escape");
  await page.keyboard.press("Meta+Shift+?");
  const row = page.getByRole("dialog", { name: "Raccourcis clavier" }).getByRole("listitem").filter({ hasText: "Basculer entre thème clair et sombre" });
  assert.deepEqual(await row.locator("kbd").allTextContents(), ["Cmd", "Shift", "L"]);
});

test('the theme switch turns "system" into "dark", and Mod+Shift+L back to light', async () => {
  const { page } = await signedIn({ colorScheme: "light" });
  assert.equal(await page.evaluate(() => localStorage.getItem("theme")), null);
  assert.equal(await page.evaluate(() => document.documentElement.className), "light");
  await page.getByTitle("Outils").click();
  await page.getByRole("button", { name: "Toggle theme" }).click();
  await eventually(() => page.evaluate(() => document.documentElement.classList.contains("dark")), "the dark theme");
  assert.equal(await page.evaluate(() => localStorage.getItem("theme")), "dark");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Control+Shift+L");
  await eventually(() => page.evaluate(() => localStorage.getItem("theme") === "light"), "the light theme");
});

test("the credits widget shows the count in words and follows changes made at the backend", async () => {
  const { page, email } = await signedIn();
  const setCredits = (sql) => backend.sql(`UPDATE public.profiles SET ${sql} WHERE email = '${email}'`);
  await page.getByTitle("Outils").click();
  const widget = page.getByTestId("credits-widget");
  await widget.filter({ hasText: "10" }).waitFor();

  const cases = [
    { credits: 0, text: "0IA", tip: "Crédits IA épuisés. Ajoutez votre clé API OpenAI pour continuer.", tone: /text-red-600/ },
    { credits: 1, text: "1IA", tip: "Plus que 1 crédit. Pensez à ajouter votre clé API OpenAI.", tone: /text-orange-500/ },
    { credits: 3, text: "3IA", tip: "Plus que 3 crédits. Pensez à ajouter votre clé API OpenAI.", tone: /text-orange-500/ },
    { credits: 4, text: "4IA", tip: "4 crédits IA disponibles. Chaque fonction IA consomme 1 crédit.", tone: /text-blue-600/ },
  ];
  for (const { credits, text, tip, tone } of cases) {
    await setCredits(`ai_credits = ${credits}`);
    // No reload: the change arrives on the realtime channel.
    await eventually(async () => (await widget.textContent()) === text, `${credits} credits shown`);
    assert.match(await widget.getAttribute("class"), tone);
    assert.equal(await tooltipOf(page, widget), tip + "Cliquez pour gérer vos crédits");
  }

  await setCredits(`custom_api_key = 'sk-test-0123456789'`);
  await eventually(async () => (await widget.textContent()) === "∞ IA", "the unlimited mark");
  assert.equal(await tooltipOf(page, widget), "Clé API personnalisée activeCrédits IA illimités avec votre clé OpenAI");
  assert.equal(await widget.getAttribute("href"), "/profile");
});

test("Sync replays what was written offline; the badge follows the network", async (t) => {
  const { page, context } = await signedIn();
  await page.getByTitle("Outils").click();
  const tools = page.getByRole("dialog");
  const badge = tools.getByTestId("connection-badge");
  assert.equal(await badge.textContent(), "Online");

  await context.setOffline(true);
  await eventually(async () => (await badge.textContent()) === "Offline", "the offline badge");
  await context.setOffline(false);
  await eventually(async () => (await badge.textContent()) === "Online", "the online badge");

  // The browser's offline mode also cuts the page from the local host, so the write is made
  // while the core is told the network is gone, as the page tells it on an "offline" event.
  const title = `Offline task ${Date.now()}`;
  await ipc(page, "plugin:sync|setOnline", { online: false });
  const taskId = await ipc(page, "plugin:tasks|addTask", { task: { title } });
  const atBackend = () => backend.sql(`SELECT count(*) FROM public.tasks WHERE id = '${taskId}'`);
  await ipc(page, "plugin:sync|setOnline", { online: true });
  assert.equal(await atBackend(), "0");

  const sync = tools.getByRole("button", { name: /Sync/ });
  assert.equal(await tooltipOf(page, sync), "Sync data");
  const runs = [];
  page.on("request", (r) => r.url().endsWith("/__ipc") && JSON.parse(r.postData()).cmd === "plugin:sync|synchronize" && runs.push(r));
  // Two presses in a row: the second one, made while the run goes on, does nothing.
  await sync.evaluate((button) => {
    button.click();
    button.click();
  });
  await eventually(() => runs.length > 0, "the synchronisation call");
  const reply = await (await runs[0].response()).json();
  if (!reply.ok && reply.code === "unknown_command") return t.skip("needs plugin:sync|synchronize");
  assert.equal(reply.ok, true, reply.error);
  await eventually(async () => (await sync.locator("svg.lucide-check").count()) === 1, "the check mark after the run");
  assert.equal(await sync.isDisabled(), false);
  assert.equal(runs.length, 1);
  await eventually(async () => (await sync.locator("svg.lucide-refresh-cw").count()) === 1, "the refresh icon back", 4000);
  await eventually(async () => /^Last sync: \d/.test(await tooltipOf(page, sync)), "the last sync time");
  assert.equal(await atBackend(), "1");
});

test('text with "..." or "->" draws as its own characters in the application\'s monospaced typeface', async () => {
  const { page } = await signedIn();
  await page.evaluate(() => document.fonts.ready);
  // The same text twice in the page's own typeface: once as one run, once with each character in a
  // box of its own (which no font feature can join). They draw alike only if the run keeps one
  // glyph per character. At 40 px each cell of the typeface is a whole 24 px, so the two line up.
  const samples = ["a...b", "Chargement...", "a -> b", "x != y"];
  for (const text of samples) {
    await page.evaluate((text) => {
      document.querySelector("#glyph-check")?.remove();
      const box = document.createElement("div");
      box.id = "glyph-check";
      box.style.cssText = "position:fixed;top:80px;left:0;z-index:99999;background:#fff;color:#000;font-size:40px;padding:4px";
      const joined = document.createElement("div");
      joined.id = "joined";
      joined.textContent = text;
      const split = document.createElement("div");
      split.id = "split";
      for (const c of text) {
        const cell = document.createElement("span");
        cell.style.cssText = "display:inline-block;white-space:pre";
        cell.textContent = c;
        split.append(cell);
      }
      box.append(joined, split);
      document.querySelector("main").append(box);
    }, text);
    await page.evaluate(() => document.fonts.ready);
    const joined = await page.locator("#joined").screenshot();
    const split = await page.locator("#split").screenshot();
    assert.ok(Buffer.compare(joined, split) === 0, `"${text}" drawn as other shapes`);
  }
});
