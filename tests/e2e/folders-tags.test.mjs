// Folder tree and tag widgets in headless Chromium against `brindle serve` and a throwaway backend.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let backend;
let serve;
let browser;
const suite = signedInSuite({ ready: (started) => ({ backend, serve, browser } = started) });

async function signedIn() {
  const session = await suite.signUp();
  return session;
}

const row = (page, name) => page.locator(`[data-folder-row="${name}"]`);
const item = (page, name) => page.getByRole("treeitem", { name, exact: true });

async function folderAction(page, folder, action) {
  await row(page, folder).hover();
  await page.getByRole("button", { name: `Actions du dossier ${folder}` }).click();
  await page.getByRole("menuitem", { name: action }).click();
}

async function submitFolderDialog(page, name) {
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("Nom du dossier *").fill(name);
  await dialog.getByRole("button", { name: /^(Créer|Modifier)$/ }).click();
  await dialog.waitFor({ state: "hidden" });
}

async function parentOf(page, name) {
  const { list } = await ipc(page, "plugin:folders|state");
  const folder = list.find((f) => f.name === name && !f.deleted_at);
  const parent = folder?.parent_folder_id && list.find((f) => f.id === folder.parent_folder_id);
  return parent ? parent.name : null;
}

async function expectToast(page, text) {
  await page.locator("[data-sonner-toast]").filter({ hasText: text }).first().waitFor();
}

test("folders: create, nest, move by drag and drop, refuse a move into a sub-folder, rename, delete", async () => {
  const { page } = await signedIn();
  await page.goto(serve.origin + "/notes");
  const tree = page.getByRole("complementary", { name: "Dossiers" });
  await tree.getByText("Tous les notes").waitFor();
  await tree.getByText("Aucun dossier").waitFor();
  await tree.getByText("Créez-en un pour organiser vos notes").waitFor();
  await tree.getByText("Glissez-déposez les dossiers pour les réorganiser et créer une hiérarchie.").waitFor();

  await page.getByRole("button", { name: "Nouveau dossier" }).click();
  const dialog = page.getByRole("dialog", { name: "Nouveau dossier" });
  await dialog.getByText("Créez un nouveau dossier pour organiser vos notes et tâches").waitFor();
  assert.equal(await dialog.getByLabel("Nom du dossier *").getAttribute("placeholder"), "Ex: Projets personnels");
  assert.equal(await dialog.getByLabel("Description").getAttribute("placeholder"), "Description optionnelle du dossier...");
  assert.ok(await dialog.getByRole("button", { name: "Créer" }).isDisabled(), "no folder without a name");
  await submitFolderDialog(page, "Projets");
  await item(page, "Projets").waitFor();

  await folderAction(page, "Projets", "Ajouter sous-dossier");
  await submitFolderDialog(page, "Web");
  await page.getByRole("button", { name: "Déplier Projets" }).click();
  assert.equal(await item(page, "Web").getAttribute("aria-level"), "2");
  assert.equal(await parentOf(page, "Web"), "Projets");

  await page.getByRole("button", { name: "Nouveau dossier" }).click();
  await submitFolderDialog(page, "Archives");

  // Archives under Web (a drop on a folder row makes it the parent).
  await row(page, "Archives").dragTo(row(page, "Web"));
  await expectToast(page, "Dossier déplacé avec succès");
  await eventually(async () => (await parentOf(page, "Archives")) === "Web", "Archives under Web");

  // Projets into its own grandchild: refused, nothing changes.
  await page.getByRole("button", { name: "Déplier Web" }).click();
  await row(page, "Projets").dragTo(row(page, "Archives"));
  await expectToast(page, "Impossible de déplacer un dossier dans l'un de ses sous-dossiers");
  assert.equal(await parentOf(page, "Projets"), null);

  // The "all" row takes a folder back to the top level.
  await row(page, "Archives").dragTo(page.getByRole("treeitem", { name: "Tous les notes" }));
  await eventually(async () => (await parentOf(page, "Archives")) === null, "Archives at the top level");
  await eventually(async () => (await item(page, "Archives").getAttribute("aria-level")) === "1", "Archives drawn at the top level");

  await folderAction(page, "Archives", "Modifier");
  const edit = page.getByRole("dialog", { name: "Modifier le dossier" });
  assert.equal(await edit.getByLabel("Nom du dossier *").inputValue(), "Archives");
  await submitFolderDialog(page, "Archives 2024");
  await item(page, "Archives 2024").waitFor();

  // Deleting Projets takes Web with it, locally and at the backend.
  await folderAction(page, "Projets", "Supprimer");
  const confirm = page.getByRole("dialog", { name: "Êtes-vous sûr ?" });
  await confirm
    .getByText('Cette action est irréversible. Le dossier "Projets" et tous ses sous-dossiers seront définitivement supprimés.')
    .waitFor();
  await confirm.getByRole("button", { name: "Supprimer" }).click();
  await expectToast(page, "Dossier supprimé avec succès");
  await item(page, "Projets").waitFor({ state: "detached" });
  assert.equal(await item(page, "Web").count(), 0);
  await item(page, "Archives 2024").waitFor();
  await eventually(
    async () => (await backend.sql("SELECT count(*) FROM public.folders WHERE name IN ('Projets', 'Web') AND deleted_at IS NOT NULL")) === "2",
    "the branch deleted at the backend",
  );
});

test("the folder selector places a note in folders, and the tree shows a folder's notes", async () => {
  const { page } = await signedIn();
  const title = `Filed note ${Date.now()}`;
  const noteId = await ipc(page, "plugin:notes|addNote", { note: { title, content: "" } });
  await page.goto(serve.origin + "/notes");
  const note = page.locator(`[data-note-card="${title}"]`);
  const selector = page.getByRole("dialog", { name: "Organiser dans des dossiers" });

  // Without any folder there is nothing to save.
  await note.getByRole("button", { name: "Organiser" }).click();
  await selector.getByText("Sélectionnez les dossiers pour organiser cette note").waitFor();
  await selector.getByText("Aucun dossier disponible").waitFor();
  assert.ok(await selector.getByRole("button", { name: "Enregistrer" }).isDisabled());
  await selector.getByRole("button", { name: "Annuler" }).click();

  for (const name of ["Travail", "Perso"]) await ipc(page, "plugin:folders|addFolder", { folder: { name, description: `Dossier ${name}` } });
  await note.getByRole("button", { name: "Organiser" }).click();
  await selector.getByText("Dossier Travail").waitFor();
  await selector.getByRole("checkbox", { name: /Travail/ }).click();
  await selector.getByRole("checkbox", { name: /Perso/ }).press("Space");
  await selector.getByRole("button", { name: "Enregistrer" }).click();
  await selector.waitFor({ state: "hidden" });
  await eventually(async () => (await ipc(page, "plugin:folders|getNoteFolders", { noteId })).length === 2, "the note in two folders");

  // Unticking one removes that link only; the tree then shows the note under the other folder.
  await note.getByRole("button", { name: "Organiser" }).click();
  assert.equal(await selector.getByRole("checkbox", { name: /Travail/ }).getAttribute("aria-checked"), "true");
  await selector.getByRole("checkbox", { name: /Travail/ }).click();
  await selector.getByRole("button", { name: "Enregistrer" }).click();
  await selector.waitFor({ state: "hidden" });
  const { list } = await ipc(page, "plugin:folders|state");
  const perso = list.find((f) => f.name === "Perso");
  await eventually(async () => JSON.stringify(await ipc(page, "plugin:folders|getNoteFolders", { noteId })) === JSON.stringify([perso.id]), "only Perso left");

  await item(page, "Travail").click();
  await page.getByText("Aucune note").waitFor();
  await item(page, "Perso").click();
  await note.waitFor();
});

test("tags: create one on the tag page, then attach tags to a note with the tag input", async () => {
  const { page } = await signedIn();
  await page.goto(serve.origin + "/tags");
  await page.getByRole("heading", { name: "Tag Management" }).waitFor();
  await page.getByText("No tags yet. Create your first tag to get started!").waitFor();

  await page.getByRole("button", { name: "New Tag" }).click();
  const create = page.getByRole("dialog", { name: "Create New Tag" });
  assert.ok(await create.getByRole("button", { name: "Create Tag" }).isDisabled());
  await create.getByLabel("Name *").fill("Urgent");
  await create.getByLabel("Description").fill("Needs doing today");
  await create.getByRole("button", { name: "#ef4444" }).click();
  await create.getByLabel("Mark as favorite").check();
  await create.getByRole("button", { name: "Create Tag" }).click();
  await create.waitFor({ state: "hidden" });

  const card = page.locator('[data-tag-card="Urgent"]');
  await card.getByText("Used 0 times").waitFor();
  await card.getByText("Needs doing today").waitFor();
  const badge = card.locator('[data-tag-badge="Urgent"]');
  const style = await badge.evaluate((el) => ({ border: getComputedStyle(el).borderTopColor, color: getComputedStyle(el).color, background: el.style.backgroundColor }));
  assert.equal(style.border, "rgb(239, 68, 68)");
  assert.equal(style.color, "rgb(239, 68, 68)");
  assert.match(style.background, /^rgba\(239, 68, 68, 0\.06/); // "#ef444410"
  assert.equal(await card.getByRole("button", { name: "Remove from favorites" }).getAttribute("aria-pressed"), "true");

  const title = `Tagged note ${Date.now()}`;
  const noteId = await ipc(page, "plugin:notes|addNote", { note: { title } });
  await page.goto(serve.origin + "/notes");
  // The note's tags are set in its editor, in the row the "Tags" button shows.
  await page.locator(`[data-note-card="${title}"]`).click();
  await page.locator("[data-note-editor] .bn-editor").waitFor();
  await page.getByTitle("Tags").click();
  const note = page.locator("[data-note-tags]");
  const open = note.getByRole("button", { name: "Ajouter des tags..." });
  const search = page.getByPlaceholder("Search or create tags...");

  // The picker's search field has the focus as it opens: what the user types lands in it.
  await open.click();
  const popup = page.getByRole("dialog");
  await popup.getByText("Favorites").waitFor();
  await page.keyboard.type("Backend");
  assert.equal(await search.inputValue(), "Backend");
  await popup.getByRole("option", { name: 'Create "Backend"' }).click();
  await note.locator('[data-tag-badge="Backend"]').waitFor();

  await open.click();
  await page.keyboard.type("URGENT");
  assert.equal(await search.inputValue(), "URGENT");
  assert.equal(await popup.getByText(/^Create /).count(), 0, "no second tag of the same name in another case");
  await popup.getByText("Matching tags").waitFor();
  await popup.getByRole("option", { name: "Urgent" }).click();
  await note.locator('[data-tag-badge="Urgent"]').waitFor();
  assert.equal(await note.getByText("2 / 10 tags selected").count(), 1);
  await eventually(async () => (await ipc(page, "plugin:tags|getNoteTags", { noteId })).length === 2, "two tags on the note");

  await note.getByRole("button", { name: "Remove Backend tag" }).click();
  await eventually(async () => (await ipc(page, "plugin:tags|getNoteTags", { noteId })).length === 1, "one tag left");
  assert.equal(await note.locator('[data-tag-badge="Backend"]').count(), 0);

  // Opened again from its address, the note comes with the tag it kept.
  assert.equal(new URL(page.url()).searchParams.get("id"), noteId);
  await page.reload();
  await page.locator("[data-note-editor] .bn-editor").waitFor();
  await page.getByTitle("Tags").click();
  await note.locator('[data-tag-badge="Urgent"]').waitFor();
  assert.equal(await note.locator('[data-tag-badge="Backend"]').count(), 0);

  // Deleting the tag on the tag page takes it off the note.
  await page.goto(serve.origin + "/tags");
  await page.locator('[data-tag-card="Urgent"]').getByRole("button", { name: "Delete tag" }).click();
  const confirm = page.getByRole("dialog", { name: "Delete Tag" });
  await confirm
    .getByText('Are you sure you want to delete the tag "Urgent"? This will remove it from all tasks and notes. This action cannot be undone.')
    .waitFor();
  await confirm.getByRole("button", { name: "Delete" }).click();
  await page.locator('[data-tag-card="Urgent"]').waitFor({ state: "detached" });
  assert.deepEqual(await ipc(page, "plugin:tags|getNoteTags", { noteId }), []);
});
