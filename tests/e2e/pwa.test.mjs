// The installable web app in serve mode: the manifests, the service worker and its offline page,
// the install banner and its seven-day dismissal.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";

import { answerCookieBanner } from "./support/session.mjs";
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

test("both manifests are valid and name what the application installs", async () => {
  const page = await server.newPage(browser);
  const get = async (path) => {
    const answer = await page.request.get(server.origin + path);
    assert.equal(answer.status(), 200, path);
    return answer;
  };
  const plain = await (await get("/manifest.json")).json();
  const webAnswer = await get("/manifest.webmanifest");
  assert.equal(webAnswer.headers()["content-type"], "application/manifest+json");
  const web = await webAnswer.json();
  for (const m of [plain, web]) {
    assert.equal(m.name, "Brindle - Assistant Productivité IA");
    assert.equal(m.short_name, "Brindle");
    assert.equal(m.start_url, "/");
    assert.equal(m.display, "standalone");
    assert.equal(m.theme_color, "#000000");
    assert.deepEqual(m.categories, ["productivity", "utilities"]);
    for (const icon of m.icons) {
      const image = await get(icon.src);
      assert.equal(image.headers()["content-type"], "image/png");
      // The declared size is the image's size (the PNG header's width and height).
      const bytes = await image.body();
      assert.equal(`${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`, icon.sizes, icon.src);
    }
  }
  assert.equal(plain.icons.length, 2);
  assert.deepEqual(web.icons.map((i) => i.purpose), ["any", "any", "maskable", "maskable"]);
  assert.deepEqual(web.shortcuts.map((s) => s.url), ["/tasks?action=new", "/notes?action=new"]);
  assert.match((await get("/sw.js")).headers()["content-type"], /javascript/);
  await page.close();
});

test("the install banner shows on the browser's offer, and closing it keeps it away for seven days", async () => {
  const context = await server.newContext(browser);
  await answerCookieBanner(context);
  const page = await context.newPage();
  const offer = (outcome) =>
    page.evaluate((outcome) => {
      const e = new Event("beforeinstallprompt", { cancelable: true });
      e.prompt = async () => {
        window.__prompted = (window.__prompted ?? 0) + 1;
      };
      e.userChoice = Promise.resolve({ outcome });
      window.dispatchEvent(e);
    }, outcome);
  await page.goto(server.origin + "/");
  await page.getByRole("heading", { name: "Télécharger Brindle" }).waitFor();
  await offer("dismissed");
  const banner = page.getByRole("dialog", { name: "Installer Brindle" });
  await banner.getByText("Installez l'application pour un accès rapide et une meilleure expérience hors ligne").waitFor();
  // Declining the browser's prompt hides the banner but stores no dismissal.
  await banner.getByRole("button", { name: "Installer" }).click();
  await banner.waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => window.__prompted), 1);
  assert.equal(await page.evaluate(() => localStorage.getItem("pwa-install-dismissed")), null);

  await page.reload();
  await page.getByRole("heading", { name: "Télécharger Brindle" }).waitFor();
  await offer("dismissed");
  await banner.getByRole("button", { name: "Fermer" }).click();
  const closedAt = Number(await page.evaluate(() => localStorage.getItem("pwa-install-dismissed")));
  assert.ok(closedAt > 0);

  const cases = [
    [24 * 3600 * 1000, 0], // the next day: still away
    [8 * 24 * 3600 * 1000, 1], // eight days later: back
  ];
  for (const [ago, shown] of cases) {
    await page.evaluate((at) => localStorage.setItem("pwa-install-dismissed", String(at)), Date.now() - ago);
    await page.reload();
    await page.getByRole("heading", { name: "Télécharger Brindle" }).waitFor();
    await offer("dismissed");
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await banner.count(), shown, `dismissed ${ago} ms ago`);
  }
  await context.close();
});

test("the service worker registers, and when the server is gone a page shows the offline page", async () => {
  const own = await startServe();
  const context = await own.newContext(browser);
  await answerCookieBanner(context);
  const page = await context.newPage();
  try {
    await page.goto(own.origin + "/");
    const worker = await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.ready;
      return { script: registration.active.scriptURL, scope: registration.scope };
    });
    assert.deepEqual(worker, { script: own.origin + "/sw.js", scope: own.origin + "/" });
    // While the server runs, pages come from it, not from the worker.
    await page.goto(own.origin + "/terms");
    assert.equal(await page.title(), "Conditions d'Utilisation | Brindle");

    await own.stop();
    await page.goto(own.origin + "/tasks");
    await page.getByRole("heading", { name: "Vous êtes hors ligne" }).waitFor();
    for (const item of ["Créer et modifier des tâches", "Créer et modifier des notes", "Accéder à vos données locales"])
      await page.getByText(item).waitFor();
    assert.equal(await page.getByRole("link", { name: "Retour à l'accueil" }).getAttribute("href"), "/");
    // It says what really happens to offline changes: they wait on this device for "Sync".
    await page.getByText("Vos modifications restent sur cet appareil et seront envoyées lorsque vous appuierez sur « Sync ».").waitFor();
  } finally {
    await context.close();
    await own.stop().catch(() => undefined);
  }
});
