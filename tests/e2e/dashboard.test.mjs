// The dashboard, the analytics page and the welcome tour in headless Chromium against `brindle
// serve` and a throwaway backend. The figures come from the core; the page follows the stores.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let serve;
const suite = signedInSuite({ ready: (started) => ({ serve } = started) });

const cardOf = (page, title) => page.getByRole("region", { name: title, exact: true });
const textOf = async (page, title) => (await cardOf(page, title).textContent()).replace(/\s+/g, " ");

test("dashboard: a new account sees the empty states, then the cards follow created and completed tasks and notes", async () => {
  const { page } = await suite.signUp();
  await ipc(page, "plugin:sync|setOnline", { online: true });
  await page.getByTestId("active-count").waitFor();
  assert.equal(await page.getByTestId("active-count").textContent(), "0");
  assert.match(await textOf(page, "Active Tasks"), /0 todo · 0 in progress/);
  assert.match(await textOf(page, "Completed"), /0% of all completed tasks/);
  assert.match(await textOf(page, "Streak"), /0 days.*Start your streak!/);
  assert.match(await textOf(page, "Priorities"), /No active tasks/);
  assert.match(await textOf(page, "Recent Notes"), /No notes yet/);
  assert.match(await textOf(page, "Upcoming"), /No upcoming deadlines/);
  assert.match(await textOf(page, "AI Usage"), /tokens used.*~€0\.00.*of €100.*Cache hits.*Requests today/);
  await page.getByText("Getting Started with Brindle").waitFor();

  // Tasks and a note written elsewhere: the open dashboard follows without a reload.
  const tomorrow = new Date(Date.now() + 26 * 3600 * 1000).toISOString();
  const first = await ipc(page, "plugin:tasks|addTask", { task: { title: "Relire le contrat", priority: "high", due_date: tomorrow } });
  const second = await ipc(page, "plugin:tasks|addTask", { task: { title: "Appeler le notaire", priority: "low" } });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Classer les factures", status: "in-progress" } });
  await eventually(async () => (await page.getByTestId("active-count").textContent()) === "3", "three active tasks");
  assert.match(await textOf(page, "Active Tasks"), /2 todo · 1 in progress/);
  assert.match(await textOf(page, "Upcoming"), /Relire le contrat/);
  assert.doesNotMatch(await textOf(page, "Priorities"), /No active tasks/);

  await ipc(page, "plugin:tasks|updateTask", { id: second, changes: { status: "done" } });
  await eventually(async () => (await page.getByTestId("completed-week").textContent()) === "1", "one task done this week");
  assert.match(await textOf(page, "Completed"), /100% of all completed tasks/);
  await eventually(async () => (await page.getByTestId("streak-days").textContent()) === "1 days", "a streak of one day");
  assert.match(await textOf(page, "Streak"), /Great start!/);
  assert.equal(await page.getByTestId("streak-segment").count(), 1);
  assert.equal(await page.getByTestId("active-count").textContent(), "2");

  await ipc(page, "plugin:tasks|updateTask", { id: first, changes: { status: "done" } });
  await eventually(async () => /No upcoming deadlines/.test(await textOf(page, "Upcoming")), "the deadline gone once done");

  await ipc(page, "plugin:notes|addNote", { note: { title: "Compte rendu", content: "## - *Décisions* du jour" } });
  await eventually(async () => /Compte rendu.*Décisions du jour/.test(await textOf(page, "Recent Notes")), "the note listed");

  // The analytics page reads the same records.
  await page.goto(serve.origin + "/analytics");
  await page.getByRole("heading", { name: "Analytics" }).waitFor();
  await cardOf(page, "Taux de Complétion").waitFor();
  assert.match(await textOf(page, "Taux de Complétion"), /67%.*2\/3 tâches/);
  assert.match(await textOf(page, "Série Actuelle"), /1 jours.*Record: 1 jours/);
  assert.match(await textOf(page, "Aujourd'hui"), /2.*3 créées/);
  await page.getByText("Activité des 30 derniers jours").waitFor();
  await page.getByRole("tab", { name: "Priorités" }).click();
  await page.getByText("Distribution par Priorité").waitFor();
  assert.match(await textOf(page, "High"), /100%.*1\/1 complétées/);
  await page.getByRole("tab", { name: "IA vs Manuel" }).click();
  assert.match(await textOf(page, "Tâches Manuelles"), /67%.*2\/3 complétées/);
});

// Where each step of the tour points, by the `data-tour` anchor of what it rings: on a wide window
// the element or the header menu it lives in, on a narrow one the side menu's button.
const tourTargets = {
  wide: [null, "dashboard", "pages-menu", "pages-menu", "pages-menu", "pages-menu", "search", "account-menu"],
  narrow: [null, "dashboard", "side-menu", "side-menu", "side-menu", "side-menu", "search", "side-menu"],
};

test("dashboard: each step of the tour rings something on screen, beside its card, in the application's typeface", async () => {
  const layouts = [
    { name: "wide", viewport: { width: 1280, height: 800 } },
    { name: "narrow", viewport: { width: 800, height: 900 } },
  ];
  for (const { name, viewport } of layouts) {
    const { page } = await suite.signUp({ welcomeTour: true, viewport });
    const card = page.locator(".driver-popover");
    await card.getByText("Étape 1 sur 8").waitFor({ timeout: 15000 });
    for (let step = 1; step <= 8; step += 1) {
      if (step > 1) await card.getByRole("button", { name: "Suivant" }).click();
      await card.locator(".tour-count").filter({ hasText: new RegExp(`^Étape ${step} sur 8$`) }).waitFor();
      const expected = tourTargets[name][step - 1];
      const where = `${name}, step ${step}`;
      if (expected === null) {
        assert.equal(await page.locator(".tour-highlight").count(), 0, where);
      } else {
        // Once the card has settled: the ringed element is the expected one, wholly in the window,
        // and the card does not overlap it.
        const placed = await eventually(
          () =>
            page.evaluate(() => {
              const target = document.querySelector(".tour-highlight");
              const popover = document.querySelector(".driver-popover");
              if (!target || !popover) return null;
              const t = target.getBoundingClientRect();
              const p = popover.getBoundingClientRect();
              const inside = t.width > 0 && t.height > 0 && t.top >= 0 && t.left >= 0 && t.bottom <= innerHeight && t.right <= innerWidth;
              const overlaps = t.left < p.right && p.left < t.right && t.top < p.bottom && p.top < t.bottom;
              return inside && !overlaps ? target.closest("[data-tour]")?.getAttribute("data-tour") : null;
            }),
          `${where}: its target on screen beside the card`,
        );
        assert.equal(placed, expected, where);
      }
      // The card, its buttons and its texts use the page's typeface; its controls are separate labels.
      const fonts = await page.evaluate(() => {
        const font = (el) => getComputedStyle(el).fontFamily;
        const popover = document.querySelector(".driver-popover");
        return {
          body: font(document.body),
          parts: [popover, ...popover.querySelectorAll(".driver-popover-title, .driver-popover-description, button")].map(font),
        };
      });
      for (const font of fonts.parts) assert.equal(font, fonts.body, where);
      assert.equal((await card.locator(".tour-skip").textContent()).trim(), "Passer la visite", where);
      await card.getByRole("button", { name: "Passer la visite", exact: true }).waitFor();
    }
    await card.getByRole("button", { name: /C'est parti/ }).click();
    await card.waitFor({ state: "detached" });
    await suite.context.close();
    suite.context = undefined;
  }
});

test("dashboard: the welcome tour starts once by itself, walks its eight steps, and can be restarted", async () => {
  const { page } = await suite.signUp({ welcomeTour: true });
  const dialog = page.locator(".driver-popover");
  await dialog.getByText("Bienvenue dans Brindle !").waitFor({ timeout: 15000 });
  await dialog.getByText("Étape 1 sur 8").waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem("brindle-has-seen-tour")), "true");

  await dialog.getByRole("button", { name: "Suivant" }).click();
  await dialog.getByText("Votre tableau de bord").waitFor();
  await dialog.getByText("Étape 2 sur 8").waitFor();
  await eventually(() => page.locator('[data-tour="dashboard"].tour-highlight').count(), "the heading highlighted");
  await dialog.getByRole("button", { name: "Précédent" }).click();
  await dialog.getByText("Bienvenue dans Brindle !").waitFor();
  await dialog.getByRole("button", { name: "Passer la visite" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await page.locator(".tour-highlight").count(), 0);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("brindle-onboarding")));
  assert.equal(stored.version, 0);
  assert.equal(stored.state.showWelcomeTour, false);

  // A later visit does not start it again; the heading's button does.
  await page.reload();
  await page.getByRole("heading", { name: /Welcome back/ }).waitFor();
  await page.waitForTimeout(2000);
  assert.equal(await dialog.count(), 0);
  await page.getByRole("button", { name: "Take the tour" }).click();
  await dialog.getByText("Étape 1 sur 8").waitFor();
  for (let step = 2; step <= 8; step += 1) {
    await dialog.getByRole("button", { name: "Suivant" }).click();
    await dialog.getByText(`Étape ${step} sur 8`).waitFor();
  }
  await dialog.getByText("Personnalisez votre expérience").waitFor();
  await dialog.getByRole("button", { name: /C'est parti/ }).click();
  await dialog.waitFor({ state: "detached" });

  // The checklist: the two essential items done hide it for good.
  const checklist = cardOf(page, "Getting Started with Brindle");
  await checklist.getByText("0 of 6 completed").waitFor();
  await page.getByTestId("checklist-try-ai-features").getByRole("button", { name: "Skip" }).click();
  await checklist.getByText("1 of 6 completed").waitFor();
  await page.getByTestId("checklist-create-first-task").getByRole("button", { name: "Mark Done" }).click();
  await page.getByTestId("checklist-create-first-note").getByRole("button", { name: "Mark Done" }).click();
  await checklist.waitFor({ state: "detached" });
  await page.reload();
  await page.getByRole("heading", { name: /Welcome back/ }).waitFor();
  assert.equal(await page.getByText("Getting Started with Brindle").count(), 0);
});
