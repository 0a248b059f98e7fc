// Sharing between two accounts, each with its own `brindle serve` (a core holds one session) and
// its own browser context, over one throwaway backend: a share and a mention reach the other user
// live, the backend's row rules decide who reads what, a revocation takes access away, and a
// comment written offline reaches the backend with "Sync". An admin recipient shares on, and the
// owner sees and revokes that share too; only an admin recipient is offered to delete.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startBackend } from "./support/backend.mjs";
import { launchBrowser, startServe } from "./support/serve.mjs";
import { eventually, ipc, signUpFresh } from "./support/session.mjs";

let backend;
let serveA;
let serveB;
let browser;
const contexts = [];

before(async () => {
  backend = await startBackend();
  [serveA, serveB] = await Promise.all([startServe(backend.env), startServe(backend.env)]);
  browser = await launchBrowser();
});
after(async () => {
  for (const c of contexts) await c.close().catch(() => undefined);
  await browser?.close();
  await serveA?.stop();
  await serveB?.stop();
  await backend?.stop();
});

async function account(serve) {
  const session = await signUpFresh(browser, serve, backend);
  contexts.push(session.context);
  await ipc(session.page, "plugin:sync|setOnline", { online: true });
  const { data } = await ipc(session.page, "plugin:auth|getUser");
  return { ...session, id: data.user.id };
}

const bell = (page) => page.getByTestId("header-wide").getByRole("button", { name: "Notifications" });
const unread = (page) => bell(page).locator("[data-unread-count]");
const uuid = /^[0-9a-f-]{36}$/;

/** Whether `userId` reads the note through the backend's row rules, asked as that user in SQL. */
async function readsAsUser(userId, noteId) {
  const claims = JSON.stringify({ sub: userId, role: "authenticated" });
  const out = await backend.sql(
    `BEGIN; SET LOCAL ROLE authenticated; SELECT set_config('request.jwt.claims', '${claims}', true); ` +
      `SELECT count(*) FROM public.notes_decrypted WHERE id = '${noteId}'; COMMIT;`,
  );
  return out.split("\n").filter((l) => /^\d+$/.test(l)).pop() === "1";
}

test("a share and a mention reach the other user live; row rules decide access; revoking removes it; an offline comment syncs", async () => {
  const a = await account(serveA);
  const b = await account(serveB);
  const shared = await ipc(a.page, "plugin:notes|addNote", { note: { title: "Plan partagé", content: "Contenu secret" }, wait: true });
  const privateNote = await ipc(a.page, "plugin:notes|addNote", { note: { title: "Privée", content: "Pour moi seul" }, wait: true });
  assert.match(shared, uuid);

  // B waits on its dashboard, nothing unread.
  await bell(b.page).waitFor();
  assert.equal(await unread(b.page).count(), 0);

  // A shares the note with B from the editor.
  await a.page.goto(`${serveA.origin}/notes?id=${shared}`);
  await a.page.getByRole("button", { name: "Partager", exact: true }).click();
  const dialog = a.page.getByRole("dialog");
  await dialog.getByText("Partagez ce note avec d'autres utilisateurs").waitFor();
  await dialog.getByText("Pas encore de partages").waitFor();
  await dialog.getByLabel("Email de l'utilisateur").fill(b.email.slice(0, 12));
  await dialog.getByRole("option").filter({ hasText: b.email }).click();
  await dialog.getByText("Écriture", { exact: true }).click();
  await dialog.getByRole("button", { name: "Partager", exact: true }).click();
  await dialog.getByText("Partagé avec (1)").waitFor();
  await dialog.locator(`[data-share-row="${b.email}"]`).waitFor();
  // B is not offered twice.
  await dialog.getByLabel("Email de l'utilisateur").fill(b.email.slice(0, 12));
  await a.page.waitForTimeout(300);
  assert.equal(await dialog.getByRole("option").filter({ hasText: b.email }).count(), 0);
  await a.page.keyboard.press("Escape");

  // B sees the notification without reloading, and opens the note from it.
  await unread(b.page).filter({ hasText: /^1$/ }).waitFor({ timeout: 15000 });
  await bell(b.page).click();
  const item = b.page.getByRole("menuitem").filter({ hasText: "Shared with you: note" });
  await item.waitFor();
  await item.click();
  await b.page.waitForURL(new RegExp(`/notes\\?id=${shared}$`));
  const view = b.page.locator(`[data-shared-resource="${shared}"]`);
  await view.getByRole("heading", { name: "Plan partagé" }).waitFor();
  await view.getByText("Contenu secret").waitFor();
  assert.equal(await readsAsUser(b.id, shared), true);

  // B comments, mentioning A; A is notified live.
  const mention = a.email.split("@")[0].replace(/[^A-Za-z0-9_].*$/, "");
  await view.getByPlaceholder("Ajouter un commentaire...").fill(`Merci @${mention} !`);
  await view.getByRole("button", { name: "Commenter" }).click();
  await view.getByText("Commentaires (1)").waitFor();
  await view.locator("[data-mention]").filter({ hasText: `@${mention}` }).waitFor();
  await unread(a.page).filter({ hasText: /^1$/ }).waitFor({ timeout: 15000 });
  await bell(a.page).click();
  await a.page.getByRole("menuitem").filter({ hasText: "You were mentioned in a note" }).waitFor();
  await a.page.keyboard.press("Escape");

  // B cannot read what was not shared, neither through the core nor as itself in SQL.
  assert.equal(await ipc(b.page, "plugin:shares|getSharedResource", { resourceType: "note", resourceId: privateNote }), null);
  assert.equal(await readsAsUser(b.id, privateNote), false);

  // A revokes the share: B's access is gone.
  await a.page.getByRole("button", { name: "Partager", exact: true }).click();
  await dialog.locator(`[data-share-row="${b.email}"]`).waitFor();
  await dialog.getByRole("button", { name: `Retirer le partage de ${b.email}` }).click();
  await dialog.getByText("Pas encore de partages").waitFor();
  await dialog.getByText("Partagé avec (0)").waitFor();
  assert.equal(await ipc(b.page, "plugin:shares|getSharedResource", { resourceType: "note", resourceId: shared }), null);
  assert.equal(await readsAsUser(b.id, shared), false);
  await a.page.keyboard.press("Escape");

  // A comments offline: kept and queued, then sent by "Sync".
  await ipc(a.page, "plugin:sync|setOnline", { online: false });
  await a.page.getByRole("button", { name: "Commentaires", exact: true }).click();
  const thread = a.page.locator(`[data-comment-thread="${shared}"]`);
  await thread.getByPlaceholder("Ajouter un commentaire...").fill("Écrit hors ligne");
  await thread.getByRole("button", { name: "Commenter" }).click();
  await thread.getByText("Écrit hors ligne").waitFor();
  const count = () => backend.sql(`SELECT count(*) FROM public.comments WHERE content = 'Écrit hors ligne'`);
  assert.equal(await count(), "0");
  await ipc(a.page, "plugin:sync|setOnline", { online: true });
  await ipc(a.page, "plugin:sync|synchronize");
  await eventually(async () => (await count()) === "1", "the offline comment at the backend");
});

/** An account made at the backend only: a recipient that never opens the application here. */
async function backendAccount(name) {
  const email = `${name}.${Date.now()}@example.com`;
  const out = await backend.sql(`INSERT INTO auth.users (email, email_confirmed_at) VALUES ('${email}', now()) RETURNING id`);
  return { email, id: /[0-9a-f-]{36}/.exec(out)[0] };
}

test("an admin recipient shares on; the owner sees who granted each share, controls it, and revoking the admin ends it; only an admin recipient may delete", async () => {
  const a = await account(serveA);
  const b = await account(serveB);
  const c = await backendAccount("third");
  const note = await ipc(a.page, "plugin:notes|addNote", { note: { title: "Feuille de route", content: "Étapes" }, wait: true });
  await ipc(a.page, "plugin:shares|createShare", {
    share: { resource_type: "note", resource_id: note, shared_with_user_id: b.id, permission: "admin" },
  });
  const deletedAt = () => backend.sql(`SELECT coalesce(deleted_at::text, 'live') FROM public.notes WHERE id = '${note}'`);

  // B, an admin, opens the note and shares it on with C for writing.
  await b.page.goto(`${serveB.origin}/notes?id=${note}`);
  const view = b.page.locator(`[data-shared-resource="${note}"]`);
  await view.getByRole("heading", { name: "Feuille de route" }).waitFor();
  await view.getByText("Admin", { exact: true }).waitFor();
  await view.getByRole("button", { name: "Partager", exact: true }).click();
  const bDialog = b.page.getByRole("dialog");
  await bDialog.getByLabel("Email de l'utilisateur").fill(c.email);
  await bDialog.getByRole("option").filter({ hasText: c.email }).click();
  await bDialog.getByRole("group").getByText("Écriture", { exact: true }).click();
  await bDialog.getByRole("button", { name: "Partager", exact: true }).click();
  await bDialog.locator(`[data-share-row="${c.email}"]`).waitFor();
  await b.page.keyboard.press("Escape");
  assert.equal(await readsAsUser(c.id, note), true);

  // The owner's dialog lists both shares, each with who granted it.
  await a.page.goto(`${serveA.origin}/notes?id=${note}`);
  await a.page.getByRole("button", { name: "Partager", exact: true }).click();
  const dialog = a.page.getByRole("dialog");
  await dialog.getByText("Partagé avec (2)").waitFor();
  const rowB = dialog.locator(`[data-share-row="${b.email}"]`);
  const rowC = dialog.locator(`[data-share-row="${c.email}"]`);
  await rowB.getByText("Partagé par vous").waitFor();
  await rowC.getByText(`Partagé par ${b.email}`).waitFor();

  // The owner makes B a writer: B is no longer offered to delete (nor to share), and a deletion
  // B's core attempts anyway is refused, the note untouched.
  await dialog.getByLabel(`Niveau d'accès de ${b.email}`).selectOption("write");
  await eventually(
    async () => (await backend.sql(`SELECT permission FROM public.shares WHERE shared_with_user_id = '${b.id}'`)) === "write",
    "B's share lowered to write",
  );
  await b.page.reload();
  await view.getByText("Écriture", { exact: true }).waitFor();
  assert.equal(await view.getByRole("button", { name: "Supprimer" }).count(), 0);
  assert.equal(await view.getByRole("button", { name: "Partager", exact: true }).count(), 0);
  await assert.rejects(ipc(b.page, "plugin:shares|deleteSharedResource", { resourceType: "note", resourceId: note }), { code: "forbidden" });
  assert.equal(await deletedAt(), "live");

  // Revoking B ends the share B granted: both rows go, and neither B nor C reads the note.
  await dialog.getByRole("button", { name: `Retirer le partage de ${b.email}` }).click();
  await dialog.getByText("Pas encore de partages").waitFor();
  assert.equal(await rowC.count(), 0);
  assert.equal(await readsAsUser(b.id, note), false);
  assert.equal(await readsAsUser(c.id, note), false);
  await a.page.keyboard.press("Escape");

  // As an admin again, B deletes the note for everyone.
  await ipc(a.page, "plugin:shares|createShare", {
    share: { resource_type: "note", resource_id: note, shared_with_user_id: b.id, permission: "admin" },
  });
  await b.page.reload();
  await view.getByRole("button", { name: "Supprimer" }).click();
  const confirm = b.page.getByRole("dialog");
  await confirm.getByText("Supprimer la note").waitFor();
  await confirm.getByRole("button", { name: "Supprimer" }).click();
  await b.page.getByText("Note supprimée").waitFor();
  assert.notEqual(await deletedAt(), "live");
});
