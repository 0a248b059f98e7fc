// The public pages in headless Chromium against `brindle serve`: the landing page's sections,
// links and download buttons, the cookie banner's choices, the legal pages and the not-found page.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";

import { launchBrowser, startServe } from "./support/serve.mjs";

let server;
let browser;

before(async () => {
  server = await startServe();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

/** A first visit: a fresh browser context, nothing stored. */
async function visit(path) {
  const context = await server.newContext(browser, { viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.origin + path);
  return { context, page };
}

const stored = (page) =>
  page.evaluate(() => ({
    consent: localStorage.getItem("brindle-cookie-consent"),
    preferences: JSON.parse(localStorage.getItem("brindle-cookie-preferences") ?? "null"),
  }));

test("the landing page has every section, its video, its downloads and its links", async () => {
  const { context, page } = await visit("/");
  const headings = await page.locator("h2").allTextContents();
  for (const heading of [
    "Une interface pensée pour vous",
    "Tout ce dont vous avez besoin, au même endroit",
    "Télécharger Brindle",
    "Prêt à booster votre productivité ?",
  ])
    assert.ok(headings.includes(heading), `missing section ${heading}`);

  const video = page.locator("video");
  assert.equal(await video.getAttribute("src"), "/assets/demo/Brindle.mp4");
  const flags = await video.evaluate((v) => ({ autoplay: v.autoplay, muted: v.muted, loop: v.loop, inline: v.playsInline, controls: v.controls }));
  assert.deepEqual(flags, { autoplay: true, muted: true, loop: true, inline: true, controls: true });
  const videoAnswer = await page.request.get(server.origin + "/assets/demo/Brindle.mp4");
  assert.equal(videoAnswer.headers()["content-type"], "video/mp4");

  // Three tabs, the first selected; another shows its own cards.
  const tabs = page.getByRole("tab");
  assert.deepEqual(await tabs.allTextContents(), ["Fonctionnalités Clés", "Avantages", "Cas d'Usage"]);
  assert.equal(await tabs.first().getAttribute("aria-selected"), "true");
  await page.getByRole("heading", { name: "Mode Hors-ligne" }).waitFor();
  await page.getByRole("tab", { name: "Cas d'Usage" }).click();
  await page.getByText('Utilisez le template "Dev" pour planifier vos sprints et suivre les bugs.').waitFor();

  // This server offers no packages (no downloads folder): no button, and the section says so.
  const section = page.getByRole("region", { name: "Télécharger Brindle" });
  await section.getByText("Aucun paquet d'installation n'est proposé ici pour le moment.").waitFor();
  assert.equal(await page.locator("a[download]").count(), 0);
  assert.equal(await page.getByLabel("Installation sûre").count(), 0);

  const href = async (name) => page.getByRole("link", { name, exact: true }).first().getAttribute("href");
  assert.equal(await href("Commencer gratuitement"), "/signup");
  assert.equal(await href("Se connecter"), "/login");
  assert.equal(await href("Commencer maintenant"), "/signup");
  assert.equal(await href("CGU"), "/terms");
  assert.equal(await href("Confidentialité"), "/privacy");
  await context.close();
});

test("the download buttons: one for each package of this build that the server holds, each leading to its file", async () => {
  // The packages this build makes (scripts/package checks it made each of them).
  const buildDir = resolve(dirname(process.env.BRINDLE_BINARY), "..");
  const made = readFileSync(join(buildDir, "packaging/downloads.txt"), "utf8").split("\n").filter(Boolean);
  assert.ok(made.includes("brindle_amd64.deb"), `this build makes no .deb: ${made}`);
  const labels = { ".deb": "Télécharger (.deb)" };
  const folder = mkdtempSync(join(tmpdir(), "brindle-downloads-"));
  // A file the build does not make never gets a button.
  writeFileSync(join(folder, "brindle.AppImage"), "not made by this build");
  const offering = await startServe({ BRINDLE_DOWNLOADS_DIR: folder });
  try {
    const page = await offering.newPage(browser, { viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    const section = page.getByRole("region", { name: "Télécharger Brindle" });
    const buttons = () => section.locator("a[download]").evaluateAll((links) => links.map((a) => [a.textContent.trim(), a.getAttribute("href")]));

    // The folder does not hold this build's packages yet: no button leads nowhere.
    await page.goto(offering.origin + "/");
    await section.getByText("Aucun paquet d'installation n'est proposé ici pour le moment.").waitFor();
    assert.deepEqual(await buttons(), []);

    // Once it holds them, each gets its button, with its size.
    for (const [i, file] of made.entries()) writeFileSync(join(folder, file), Buffer.alloc(3000 + i, i + 1));
    await page.reload();
    await section.locator("a[download]").first().waitFor();
    assert.deepEqual(
      await buttons(),
      made.map((file) => [`${labels[file.slice(file.lastIndexOf("."))]} 2,9 Ko`, `/downloads/${file}`]),
    );
    // The notice says how to check a signed download, never how to switch a system protection off.
    const notice = await page.getByLabel("Installation sûre").innerText();
    assert.match(notice, /minisign/);
    assert.doesNotMatch(notice, /xattr|quarantine|quarantaine/i);
    const logo = await page.request.get(`${offering.origin}/assets/linux-logo.svg`);
    assert.equal(logo.headers()["content-type"], "image/svg+xml");
    assert.equal(await section.getByText("Aucun paquet d'installation").count(), 0);

    // Each button downloads its own file, as the browser saves it.
    for (const [i, file] of made.entries()) {
      const [download] = await Promise.all([page.waitForEvent("download"), section.locator(`a[href="/downloads/${file}"]`).click()]);
      assert.equal(download.suggestedFilename(), file);
      assert.deepEqual(await readFile(await download.path()), Buffer.alloc(3000 + i, i + 1));
    }
    await page.close();
  } finally {
    await offering.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("every page carries the manifests and the application's metadata", async () => {
  const { context, page } = await visit("/");
  assert.equal(await page.title(), "Brindle - Assistant Productivité IA");
  const manifests = await page.locator('link[rel="manifest"]').evaluateAll((ls) => ls.map((l) => l.getAttribute("href")));
  assert.deepEqual(manifests, ["/manifest.json", "/manifest.webmanifest"]);
  const meta = (name) => page.locator(`meta[name="${name}"]`).getAttribute("content");
  assert.equal(await meta("theme-color"), "#000000");
  assert.equal(await meta("apple-mobile-web-app-title"), "Brindle");
  assert.equal(await meta("viewport"), "width=device-width, initial-scale=1");
  assert.equal(await page.locator('meta[property="og:site_name"]').getAttribute("content"), "Brindle");
  await page.goto(server.origin + "/cookies");
  assert.equal(await page.title(), "Politique des Cookies | Brindle");
  assert.deepEqual(await page.locator('link[rel="manifest"]').evaluateAll((ls) => ls.map((l) => l.getAttribute("href"))), manifests);
  await context.close();
});

test("the cookie banner: refusing is kept across reloads; cancelling the dialog stores nothing", async () => {
  const { context, page } = await visit("/");
  const banner = page.getByRole("region", { name: "Gestion des Cookies" });
  await banner.waitFor();
  assert.equal(await banner.getByRole("link", { name: "Politique des cookies" }).getAttribute("target"), "_blank");

  await banner.getByRole("button", { name: "Personnaliser" }).click();
  const dialog = page.getByRole("dialog", { name: "Préférences des Cookies" });
  assert.equal(await dialog.getByRole("switch", { name: /Cookies essentiels/ }).isDisabled(), true);
  await dialog.getByRole("switch", { name: /Cookies analytiques/ }).check();
  await dialog.getByRole("button", { name: "Annuler" }).click();
  assert.deepEqual(await stored(page), { consent: null, preferences: null });
  assert.equal(await banner.isVisible(), true);

  await banner.getByRole("button", { name: "Tout refuser" }).click();
  await banner.waitFor({ state: "detached" });
  assert.deepEqual(await stored(page), { consent: "true", preferences: { necessary: true, analytics: false, marketing: false } });
  await page.reload();
  await page.getByRole("heading", { name: "Télécharger Brindle" }).waitFor();
  // The banner would come after one second; wait past that before saying it is absent.
  await page.waitForFunction(() => performance.now() > 2500);
  assert.equal(await page.getByRole("region", { name: "Gestion des Cookies" }).count(), 0);
  await context.close();
});

test("the cookie banner: custom choices and full acceptance are stored; a corrupted detail shows no banner", async () => {
  const { context, page } = await visit("/privacy");
  const banner = page.getByRole("region", { name: "Gestion des Cookies" });
  await banner.getByRole("button", { name: "Personnaliser" }).click();
  const dialog = page.getByRole("dialog", { name: "Préférences des Cookies" });
  await dialog.getByRole("switch", { name: /Cookies marketing/ }).check();
  await dialog.getByRole("button", { name: "Enregistrer mes préférences" }).click();
  await banner.waitFor({ state: "detached" });
  assert.deepEqual(await stored(page), { consent: "true", preferences: { necessary: true, analytics: false, marketing: true } });

  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await banner.getByRole("button", { name: "Tout accepter" }).click();
  await banner.waitFor({ state: "detached" });
  assert.deepEqual(await stored(page), { consent: "true", preferences: { necessary: true, analytics: true, marketing: true } });
  // The close button only hides the banner.
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await banner.getByRole("button", { name: "Fermer" }).click();
  assert.deepEqual(await stored(page), { consent: null, preferences: null });

  await page.evaluate(() => {
    localStorage.setItem("brindle-cookie-consent", "true");
    localStorage.setItem("brindle-cookie-preferences", "{not json");
  });
  await page.reload();
  await page.waitForFunction(() => performance.now() > 2500);
  assert.equal(await banner.count(), 0);
  await context.close();
});

test("the legal pages share their frame, link to each other and follow their outline", async () => {
  const { context, page } = await visit("/privacy");
  const cases = [
    ["/privacy", "Politique de Confidentialité | Brindle", "Politique de Confidentialité", 12],
    ["/terms", "Conditions d'Utilisation | Brindle", "Conditions Générales d'Utilisation", 15],
    ["/cookies", "Politique des Cookies | Brindle", "Politique des Cookies", 10],
  ];
  for (const [path, title, heading, sections] of cases) {
    await page.goto(server.origin + path);
    assert.equal(await page.title(), title);
    assert.equal(await page.locator("h1").innerText(), heading);
    await page.getByText(/^Dernière mise à jour : /).waitFor();
    assert.equal(await page.getByRole("link", { name: "Retour à Brindle" }).getAttribute("href"), "/");
    const nav = page.getByRole("navigation", { name: "Pages légales" });
    assert.deepEqual(await nav.getByRole("link").evaluateAll((ls) => ls.map((l) => l.getAttribute("href"))), ["/privacy", "/terms", "/cookies"]);
    const numbers = await page.locator("main h2").allTextContents();
    assert.equal(numbers.length, sections, path);
    numbers.forEach((text, i) => assert.match(text, new RegExp(`^${i + 1}\\. `)));
  }
  // The cookie table names what the application keeps in the browser, and nothing it does not.
  await page.goto(server.origin + "/");
  await page.getByRole("button", { name: "Tout accepter" }).click();
  const keys = await page.evaluate(() => Object.keys(localStorage));
  await page.goto(server.origin + "/cookies");
  const names = await page.locator("main table code").allTextContents();
  for (const key of keys) assert.ok(names.includes(key), `${key} is stored but not listed`);
  for (const invented of ["sb-refresh-token", "brindle-theme", "_ga", "_gid"]) assert.ok(!names.includes(invented), invented);
  await context.close();
});

test("an unknown address shows the not-found page", async () => {
  const { context, page } = await visit("/no/such/page");
  await page.getByText("This page could not be found.").waitFor();
  assert.equal(await page.locator("h1").innerText(), "404");
  assert.equal(await page.title(), "404: This page could not be found.");
  await context.close();
});
