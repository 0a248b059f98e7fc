// The pages reached only by their address: /debug (the signed-in user's sync queue, emptied after a
// confirmation) and /admin/database (refused as an error for a normal user, reports for an
// administrator).
import assert from "node:assert/strict";
import { test } from "node:test";

import { ipc, signedInSuite } from "./support/session.mjs";

let backend;
let serve;
const suite = signedInSuite({ ready: (started) => ({ backend, serve } = started) });

const toast = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text }).first();

test("debug: a write queued offline is listed, kept when the prompt is cancelled, emptied after confirmation", async () => {
  const { page } = await suite.signUp();
  // The browser's offline mode would also cut the page from the local host; the core is told instead.
  await ipc(page, "plugin:sync|setOnline", { online: false });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Écrite hors ligne" } });
  await page.goto(serve.origin + "/debug");
  await page.getByRole("heading", { name: "Debug Tools" }).waitFor();
  await page.getByText("Manage pending sync operations").waitFor();
  await page.getByText("⚠️ Clear all local data and start fresh").waitFor();
  assert.equal(await page.getByTestId("queue-count").count(), 0);

  await page.getByRole("button", { name: "Check Queue" }).click();
  await toast(page, "Found 1 items in sync queue").waitFor();
  await page.getByText("1 items in queue").waitFor();
  const entry = page.getByTestId("queue-entry");
  assert.equal(await entry.count(), 1);
  assert.match(await entry.textContent(), /task.*create.*Retries: 0/s);
  assert.match(await entry.textContent(), /Écrite hors ligne/);

  const prompts = [];
  page.once("dialog", (d) => {
    prompts.push(d.message());
    void d.dismiss();
  });
  await page.getByRole("button", { name: "Clear Sync Queue" }).click();
  await page.getByText("1 items in queue").waitFor();
  assert.equal((await ipc(page, "plugin:diagnostics|checkQueue")).count, 1);
  assert.deepEqual(prompts, [
    "Are you sure you want to clear the sync queue? This will remove all pending sync operations.",
  ]);

  page.once("dialog", (d) => void d.accept());
  await page.getByRole("button", { name: "Clear Sync Queue" }).click();
  await toast(page, "Cleared 1 items from sync queue").waitFor();
  await page.getByText("0 items in queue").waitFor();
  assert.equal((await ipc(page, "plugin:diagnostics|checkQueue")).count, 0);
  await ipc(page, "plugin:sync|setOnline", { online: true });
});

test("debug: wiping local data asks twice when writes are queued, and keeps them unless told to lose them", async () => {
  const { page } = await suite.signUp();
  await ipc(page, "plugin:sync|setOnline", { online: false });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "En attente" } });
  await page.goto(serve.origin + "/debug");
  await page.getByRole("heading", { name: "Debug Tools" }).waitFor();

  const prompts = [];
  page.on("dialog", (d) => {
    prompts.push(d.message());
    // Yes to wiping, no to losing the queued write.
    void (prompts.length === 1 ? d.accept() : d.dismiss());
  });
  await page.getByRole("button", { name: "Clear All Local Data" }).click();
  await toast(page, "All local data cleared").waitFor();
  await page.waitForURL(/\/dashboard$/);
  assert.equal(prompts[0], "⚠️ WARNING: This will delete ALL local data (tasks, notes, folders, sync queue). Continue?");
  assert.match(prompts[1], /^1 pending sync operations \(1 local records\)/);
  const queue = await ipc(page, "plugin:diagnostics|checkQueue");
  assert.equal(queue.count, 1);
  assert.equal(queue.entries[0].data.title, "En attente");
  await ipc(page, "plugin:sync|setOnline", { online: true });
});

test("admin/database: a normal user sees the refusal as an error; an administrator sees the table sizes", async () => {
  const { page, email } = await suite.signUp();
  await page.goto(serve.origin + "/admin/database");
  await page.getByRole("heading", { name: "Performance Base de Données" }).waitFor();
  // Shown as an error: the error notice (an alert) and an error toast.
  const refusal = page.locator('[role="alert"][data-tone="error"]').filter({ hasText: "réservées aux administrateurs" });
  await refusal.waitFor();
  await page.locator('[data-sonner-toast][data-type="error"]').filter({ hasText: "réservées aux administrateurs" }).first().waitFor();
  // Not the empty state, which would read as all being well.
  assert.equal(await page.getByText("Aucune requête lente détectée. Excellent ! 🎉").count(), 0);

  await backend.sql(
    `UPDATE public.profiles SET is_admin = true WHERE id = (SELECT id FROM auth.users WHERE email = '${email}')`,
  );
  await page.getByRole("button", { name: "Recharger" }).click();
  await refusal.waitFor({ state: "detached" });
  await page.getByRole("tab", { name: "Tailles Tables" }).click();
  await page.getByText("Tailles des tables et de leurs indexes").waitFor();
  const sizes = page.getByTestId("table-sizes");
  await sizes.getByRole("cell", { name: "tasks", exact: true }).waitFor();
  assert.deepEqual(await sizes.locator("th").allTextContents(), ["Table", "Lignes", "Taille Table", "Taille Index", "Taille Totale"]);

  // The clean-up asks first; cancelled, nothing is called.
  page.once("dialog", (d) => void d.dismiss());
  await page.getByRole("button", { name: "Nettoyer" }).click();
  page.once("dialog", (d) => void d.accept());
  await page.getByRole("button", { name: "Nettoyer" }).click();
  await toast(page, "0 enregistrements supprimés avec succès").waitFor();
});
