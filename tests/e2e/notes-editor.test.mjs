// The notes page in headless Chromium against `brindle serve` and a throwaway backend: notes
// started from each template, the automatic save and the edits it must never lose, the list's
// search, folder filter and deletion, the AI commands, and writing offline.
import assert from "node:assert/strict";
import { test } from "node:test";

import { noteWithId, notesOf } from "./support/records.mjs";
import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let backend;
let serve;
const suite = signedInSuite({ ready: (started) => ({ backend, serve } = started) });

async function openNotes(path = "/notes") {
  const session = await suite.signUp();
  await ipc(session.page, "plugin:sync|setOnline", { online: true });
  await session.page.goto(serve.origin + path);
  return session;
}

const card = (page, title) => page.locator(`[data-note-card="${title}"]`);
const cardTitles = (page) => page.locator("[data-note-card]").evaluateAll((cards) => cards.map((c) => c.dataset.noteCard));
const storeNotes = (page) => notesOf(page);
const storeNote = noteWithId;
const toast = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text }).first();
const editorText = (page) => page.locator("[data-note-editor] .bn-editor");
const saveState = (page) => page.locator("[data-save-state]");
const noteIdInAddress = (page) => new URL(page.url()).searchParams.get("id");

/** Puts the cursor at the end of the last block holding text (the editor keeps an empty one last) and types there. */
async function typeAtEnd(page, text) {
  await editorText(page).waitFor();
  await editorText(page).locator(".bn-inline-content").filter({ hasText: /\S/ }).last().click();
  await page.keyboard.press("End");
  await page.keyboard.type(text);
}

async function chooseTemplate(page, name) {
  await page.getByRole("button", { name: "Nouvelle note" }).click();
  const chooser = page.getByRole("dialog", { name: "Choisir un modèle de note" });
  await chooser.locator("[data-template]").getByText(name, { exact: true }).click();
  await chooser.waitFor({ state: "hidden" });
  await editorText(page).waitFor();
}

test("each template starts its note with its title and first heading; typed text is saved and back after a reload", async () => {
  const { page } = await openNotes();
  await page.getByRole("heading", { name: "Mes Notes" }).waitFor();
  await page.getByText("Capturez vos idées et organisez votre pensée").waitFor();
  await page.getByText("Aucune note", { exact: true }).waitFor();
  await page.getByText("Commencez par créer votre première note pour capturer vos idées.").waitFor();

  // The chooser and its preview.
  await page.getByRole("button", { name: "Nouvelle note" }).click();
  const chooser = page.getByRole("dialog", { name: "Choisir un modèle de note" });
  await chooser.getByText("Sélectionnez un modèle pour démarrer rapidement ou créez une note vierge").waitFor();
  await chooser.getByText("pour voir un aperçu").waitFor();
  await chooser.getByRole("button", { name: "Aperçu : Réunion", exact: true }).click();
  const preview = chooser.locator('[data-template-preview="meeting"]');
  await preview.getByRole("heading", { name: "Ordre du jour" }).waitFor();
  await chooser.getByText("Cliquez sur un template pour le sélectionner").waitFor();
  await chooser.getByRole("button", { name: "Aperçu : Note vierge", exact: true }).click();
  await chooser.getByText("Note vierge - Commencez à écrire librement").waitFor();
  await chooser.getByRole("button", { name: "Annuler" }).click();
  await chooser.waitFor({ state: "hidden" });

  const templates = await ipc(page, "plugin:notes|noteTemplates");
  const made = [];
  for (const template of templates.filter((t) => t.id !== "blank")) {
    await chooseTemplate(page, template.name);
    assert.equal(await page.getByLabel("Titre").inputValue(), template.title);
    // Made one second after it opens, with the template's title and body.
    const id = await eventually(async () => noteIdInAddress(page), `the ${template.id} note created`);
    const firstHeading = template.body.split("\n")[0];
    const note = await eventually(async () => {
      const n = await storeNote(page, id);
      // Under load the blocks may be stored a moment after the text: wait for the note as the editor leaves it.
      return n?.content.startsWith(firstHeading) && n.content_blocks && n;
    }, `the ${template.id} note stored`);
    assert.equal(note.title, template.title);
    assert.equal(note.template_type, template.id);
    assert.equal(note.content_format, "blocks");
    assert.equal(note.content_blocks.version, 1);
    assert.equal(note.content_blocks.blocks[0].type, "heading");
    await saveState(page).getByText("Enregistré à l'instant").waitFor();

    const typed = `Texte ${template.id} ${Date.now()}`;
    await typeAtEnd(page, typed);
    await eventually(async () => (await storeNote(page, id)).content.includes(typed), `the text of ${template.id} saved`);
    made.push({ id, typed, title: template.title });
    await page.getByRole("button", { name: "Retour" }).click();
    await page.getByRole("heading", { name: "Mes Notes" }).waitFor();
  }
  assert.equal(noteIdInAddress(page), null);
  await eventually(async () => (await page.locator("[data-note-card]").count()) === 5, "the five cards");

  // A daily log carries today's date in its title and its first heading.
  const daily = templates.find((t) => t.id === "daily-log");
  assert.match(daily.title, /^Daily Log - \d{2}\/\d{2}\/\d{4}$/);
  assert.match(daily.body.split("\n")[0], /^# Daily Log - \p{L}+ \d{1,2} \p{L}+ \d{4}$/u);

  // Reopened after a reload: the typed text is there.
  const { id, typed } = made[0];
  await page.goto(`${serve.origin}/notes?id=${id}`);
  await editorText(page).getByText(typed).waitFor();
  await page.reload();
  await editorText(page).getByText(typed).waitFor();

  // A blank note is made only once it holds something.
  await page.getByRole("button", { name: "Retour" }).click();
  await chooseTemplate(page, "Note vierge");
  await saveState(page).getByText("Non enregistré").waitFor();
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal((await storeNotes(page)).length, 5, "nothing stored for an empty blank note");
  await page.getByLabel("Titre").fill("Vierge remplie");
  const blankId = await eventually(async () => noteIdInAddress(page), "the blank note created");
  assert.equal((await storeNote(page, blankId)).title, "Vierge remplie");
});

test("the immediate save, the save state, and headings by keyboard", async () => {
  const { page } = await openNotes();
  const id = await ipc(page, "plugin:notes|addNote", { note: { title: "Raccourcis", content: "Premier paragraphe" } });
  await page.goto(`${serve.origin}/notes?id=${id}`);
  await editorText(page).getByText("Premier paragraphe").waitFor();
  // A note with Markdown only is stored with its blocks at its first save.
  await eventually(async () => (await storeNote(page, id)).content_blocks?.blocks?.length > 0, "the blocks stored");

  await typeAtEnd(page, " fin");
  await page.keyboard.press("Control+Alt+2");
  await editorText(page).locator("h2").getByText("Premier paragraphe fin").waitFor();
  await page.getByRole("button", { name: "Enregistrer", exact: true }).click();
  await toast(page, "Note enregistrée").waitFor();
  const saved = await storeNote(page, id);
  assert.ok(saved.content.startsWith("## Premier paragraphe fin"), saved.content);
  assert.equal(saved.synced, true, "the immediate save waits for the backend");
  await saveState(page).getByText("Enregistré à l'instant").waitFor();
  await editorText(page).getByText("Premier paragraphe fin").click();
  await page.keyboard.press("Control+Alt+0");
  await editorText(page).locator("p").getByText("Premier paragraphe fin").waitFor();
});

test("typing during a running save loses nothing", async () => {
  const { page } = await openNotes();
  const id = await ipc(page, "plugin:notes|addNote", { note: { title: "Pendant la sauvegarde", content: "Début" } });
  await page.goto(`${serve.origin}/notes?id=${id}`);
  await editorText(page).getByText("Début").waitFor();
  await eventually(async () => (await storeNote(page, id)).content_blocks, "the first save");

  // Hold the next save at the door while the user keeps typing.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  let holding = false;
  await page.route("**/__ipc", async (route) => {
    if (!holding && route.request().postDataJSON()?.cmd === "plugin:notes|updateNote") {
      holding = true;
      await held;
    }
    await route.continue();
  });
  await typeAtEnd(page, " premier");
  await eventually(async () => holding, "a save running");
  await saveState(page).getByText("Enregistrement...").waitFor();
  await page.keyboard.type(" second");
  // Longer than the automatic save's delay: its turn comes while the first save still runs.
  await new Promise((r) => setTimeout(r, 1500));
  release();
  await eventually(async () => (await storeNote(page, id)).content.includes("Début premier second"), "the second edit saved");
});

test("a new note whose first save failed is created by the next save", async () => {
  const { page } = await openNotes();
  await page.getByRole("heading", { name: "Mes Notes" }).waitFor();
  let refused = 0;
  await page.route("**/__ipc", async (route) => {
    if (refused === 0 && route.request().postDataJSON()?.cmd === "plugin:notes|addNote") {
      refused += 1;
      await route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ ok: false, error: "Disque plein", code: "internal" }) });
      return;
    }
    await route.continue();
  });
  await chooseTemplate(page, "Note vierge");
  await page.getByLabel("Titre").fill("Premier essai");
  await eventually(async () => refused === 1, "the first save refused");
  await saveState(page).getByText("Non enregistré").waitFor();
  assert.equal(noteIdInAddress(page), null, "no id kept for a note that was not written");
  await page.getByLabel("Titre").fill("Second essai");
  const id = await eventually(async () => noteIdInAddress(page), "the note created by the next save");
  await eventually(async () => (await storeNote(page, id))?.title === "Second essai", "the note stored");
  assert.equal((await storeNotes(page)).length, 1);
});

test("leaving the editor, or the page, right after typing keeps the text", async () => {
  const { page } = await openNotes();
  const id = await ipc(page, "plugin:notes|addNote", { note: { title: "Départ", content: "Ligne" } });
  await page.goto(`${serve.origin}/notes?id=${id}`);
  await editorText(page).getByText("Ligne").waitFor();
  await eventually(async () => (await storeNote(page, id)).content_blocks, "the first save");

  // Back to the list at once: the list shows the saved text.
  await typeAtEnd(page, " retour");
  await page.getByRole("button", { name: "Retour" }).click();
  await card(page, "Départ").getByText("Ligne retour").waitFor();
  assert.ok((await storeNote(page, id)).content.includes("Ligne retour"));

  // Away to another page at once.
  await card(page, "Départ").click();
  await editorText(page).getByText("Ligne retour").waitFor();
  await typeAtEnd(page, " ailleurs");
  await page.goto(serve.origin + "/tasks");
  await eventually(async () => (await storeNote(page, id)).content.includes("Ligne retour ailleurs"), "the text written on leaving");

  // A new note left before its first automatic save.
  await page.goto(serve.origin + "/notes");
  await chooseTemplate(page, "Note vierge");
  await page.getByLabel("Titre").fill("Éclair");
  await page.getByRole("button", { name: "Retour" }).click();
  await card(page, "Éclair").waitFor();
});

test("the list: cards, search over titles and contents, order, folder filter, deletion", async () => {
  const { page } = await openNotes();
  const ids = {};
  for (const [title, content] of [
    ["Budget", "Le LOYER de janvier"],
    ["Recette", "## Ingrédients\n\n**Farine** et *sucre*, voir [le site](https://example.test)\n\n```\ncode\n```"],
    ["Anniversaire", "x".repeat(200)],
  ]) {
    ids[title] = await ipc(page, "plugin:notes|addNote", { note: { title, content } });
  }
  const folder = await ipc(page, "plugin:folders|addFolder", { folder: { name: "Maison" } });
  await ipc(page, "plugin:folders|addNoteToFolder", { noteId: ids.Budget, folderId: folder });
  await ipc(page, "plugin:folders|addNoteToFolder", { noteId: ids.Recette, folderId: folder });
  await page.reload();

  const recette = card(page, "Recette");
  await recette.getByText("Ingrédients Farine et sucre, voir le site [code]", { exact: true }).waitFor();
  await recette.locator('[data-folder-badge="Maison"]').waitFor();
  await card(page, "Anniversaire").getByText(`${"x".repeat(150)}...`, { exact: true }).waitFor();
  await card(page, "Anniversaire").getByText("200 caractères").waitFor();

  // Newest first, then by title.
  // The order is the core's answer to the chosen sort, awaited.
  const shows = (titles) => async () => JSON.stringify(await cardTitles(page)) === JSON.stringify(titles);
  await eventually(shows(["Anniversaire", "Recette", "Budget"]), "newest first");
  await page.getByLabel("Trier par").selectOption({ label: "Titre (A-Z)" });
  await eventually(shows(["Anniversaire", "Budget", "Recette"]), "by title");

  // Search ignores case, in titles and contents.
  const search = page.getByPlaceholder("Rechercher une note...");
  await search.fill("loyer");
  await eventually(async () => JSON.stringify(await cardTitles(page)) === JSON.stringify(["Budget"]), "the content match");
  await search.fill("RECET");
  await eventually(async () => JSON.stringify(await cardTitles(page)) === JSON.stringify(["Recette"]), "the title match");
  await search.fill("introuvable");
  await page.getByText("Aucune note trouvée").waitFor();
  await page.getByText("Essayez de modifier votre recherche.").waitFor();
  await search.fill("");

  // The folder tree keeps the folder's own notes.
  const tree = page.getByRole("complementary", { name: "Dossiers" });
  await tree.getByText("Maison", { exact: true }).click();
  await eventually(async () => JSON.stringify(await cardTitles(page)) === JSON.stringify(["Budget", "Recette"]), "the folder's notes");
  await search.fill("introuvable");
  await page.getByText("Aucune note trouvée").waitFor();
  await search.fill("");

  // A new note made while the folder is chosen goes into it.
  await chooseTemplate(page, "Réunion");
  const meeting = await eventually(async () => noteIdInAddress(page), "the meeting note created");
  await page.getByRole("button", { name: "Retour" }).click();
  await eventually(async () => (await ipc(page, "plugin:folders|getNoteFolders", { noteId: meeting })).includes(folder), "the note in the folder");

  // Deletion asks first.
  await recette.hover();
  await recette.getByRole("button", { name: "Supprimer" }).click();
  const confirm = page.getByRole("dialog", { name: "Supprimer la note" });
  await confirm.getByText("Êtes-vous sûr de vouloir supprimer cette note ? Cette action est irréversible.").waitFor();
  await confirm.getByRole("button", { name: "Annuler" }).click();
  await recette.hover();
  await recette.getByRole("button", { name: "Supprimer" }).click();
  await confirm.getByRole("button", { name: "Supprimer" }).click();
  await recette.waitFor({ state: "detached" });
  assert.equal(await storeNote(page, ids.Recette), undefined);
});

test("AI commands append their result as blocks; extract-tasks opens the review; an empty note sends nothing", async () => {
  const { page } = await openNotes();
  const id = await ipc(page, "plugin:notes|addNote", {
    note: { title: "Compte rendu", content: "Il faut corriger le bug urgent de connexion.\n\nLe budget a été présenté." },
  });
  await page.goto(`${serve.origin}/notes?id=${id}`);
  await editorText(page).getByText("Le budget a été présenté.").waitFor();
  const blocks = () => editorText(page).locator(".bn-block-outer").count();
  const before = await blocks();

  await page.getByRole("button", { name: "IA", exact: true }).click();
  await page.getByText("Commandes IA").waitFor();
  await page.getByText("Sélectionnez du texte pour cibler une partie spécifique").waitFor();
  await page.getByRole("menuitem", { name: /Résumer/ }).getByText("Créer un résumé concis").waitFor();
  await page.getByRole("menuitem", { name: /Résumer/ }).click();
  await toast(page, "Commande exécutée").getByText(/^(\d+ tokens utilisés|Résultat depuis le cache)$/).waitFor();
  assert.ok((await blocks()) > before, "the result appended");
  assert.equal(await editorText(page).locator(".bn-block-outer").first().textContent(), "Il faut corriger le bug urgent de connexion.");
  await eventually(async () => (await storeNote(page, id)).content.length > "Il faut corriger le bug urgent de connexion.\n\nLe budget a été présenté.".length + 2, "the result saved");

  await page.getByRole("button", { name: "IA", exact: true }).click();
  await page.getByRole("menuitem", { name: /Extraire les tâches/ }).click();
  const review = page.getByRole("dialog", { name: "Review Generated Tasks" });
  await review.locator('[data-generated-task="Corriger le bug urgent de connexion"]').waitFor();
  await review.getByText("extrait:Compte rendu").first().waitFor();
  await review.getByRole("button", { name: "Cancel" }).click();

  // An empty new note: no request.
  await page.getByRole("button", { name: "Retour" }).click();
  await chooseTemplate(page, "Note vierge");
  let sent = false;
  await page.route("**/__ipc", async (route) => {
    if (route.request().postDataJSON()?.cmd?.startsWith("plugin:noteAi|")) sent = true;
    await route.continue();
  });
  await page.getByRole("button", { name: "IA", exact: true }).click();
  await page.getByRole("menuitem", { name: /Développer/ }).click();
  await toast(page, "Aucun texte à traiter").waitFor();
  assert.equal(sent, false);
});

test("a note written offline shows unsynchronised and reaches the backend through Sync", async () => {
  const { page } = await openNotes();
  await page.getByRole("heading", { name: "Mes Notes" }).waitFor();
  await ipc(page, "plugin:sync|setOnline", { online: false });
  await chooseTemplate(page, "Projet");
  const id = await eventually(async () => noteIdInAddress(page), "the note created offline");
  const typed = `Hors ligne ${Date.now()}`;
  await typeAtEnd(page, typed);
  await eventually(async () => (await storeNote(page, id))?.content.includes(typed), "the text saved locally");
  await page.getByRole("button", { name: "Retour" }).click();
  await card(page, "Projet - ").getByText("Non synchronisé").waitFor();
  const atBackend = () => backend.sql(`SELECT count(*) FROM public.notes_decrypted WHERE id = '${id}' AND content LIKE '%${typed}%'`);
  assert.equal(await atBackend(), "0");

  await ipc(page, "plugin:sync|setOnline", { online: true });
  await page.getByTitle("Outils").click();
  await page.getByRole("dialog").getByRole("button", { name: /Sync/ }).click();
  await eventually(async () => (await atBackend()) === "1", "the note at the backend");
  await eventually(async () => (await storeNote(page, id)).synced === true, "the note synchronised");
});
