// Embeddings and semantic search in headless Chromium against `brindle serve` and a throwaway
// backend: the embeddings page fills and works off the queue, the search dialog finds notes and
// tasks by meaning, with its filter and threshold, and says so when a search fails.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let backend;
let serve;
let browser;
const suite = signedInSuite({ ready: (started) => ({ backend, serve, browser } = started) });

const notes = [
  {
    title: "Recette de la tarte aux pommes",
    content: "Éplucher les pommes, préparer la pâte brisée, cuire la tarte au four.",
    tags: ["cuisine", "dessert", "automne", "famille", "four"],
  },
  { title: "Compte rendu de la réunion", content: "Revoir les dépenses du trimestre avec l'équipe finance." },
];
const tasks = [
  { title: "Préparer la présentation du budget", description: "Diapositives sur le budget et les dépenses pour la finance." },
  { title: "Réparer le vélo", description: "Changer la chambre à air de la roue arrière." },
];

/** A signed-in user with the notes and tasks above, stored at the backend. */
async function signedInWithItems() {
  const session = await suite.signUp();
  const ids = {};
  for (const note of notes) ids[note.title] = await ipc(session.page, "plugin:notes|addNote", { note, wait: true });
  for (const task of tasks) ids[task.title] = await ipc(session.page, "plugin:tasks|addTask", { task });
  return { ...session, ids };
}

/** Every note and task gets its embedding, as "Tout générer" would, without the page. */
async function embedEverything(page) {
  await ipc(page, "plugin:embeddings|queueAll");
  await eventually(async () => {
    await ipc(page, "plugin:embeddings|process");
    const stats = await ipc(page, "plugin:embeddings|stats");
    return stats.notesWithoutEmbeddings === 0 && stats.tasksWithoutEmbeddings === 0 && stats.pendingQueue === 0;
  }, "every embedding made", 20000);
}

function toast(page, text) {
  return page.locator("[data-sonner-toast]").filter({ hasText: text }).first();
}

/** The badge of a row of a statistics card. */
function count(page, card, row) {
  return page.getByRole("region", { name: card }).locator("div", { hasText: row }).last().locator("span").last();
}

async function openSearch(page) {
  await page.getByTitle("Recherche sémantique IA (Ctrl+/)").click();
  const dialog = page.getByRole("dialog", { name: /AI Semantic Search/ });
  await dialog.waitFor();
  return dialog;
}

async function search(dialog, query) {
  const field = dialog.getByPlaceholder("Describe what you're looking for... (e.g., 'project deadlines next week')");
  await field.fill(query);
  await field.press("Enter");
}

const titlesOf = (dialog) => dialog.getByTestId("search-match").locator("span.truncate").allTextContents();

test("the embeddings page shows the counts, fills the queue and generates every embedding", async () => {
  const { page } = await signedInWithItems();
  await page.goto(serve.origin + "/embeddings");

  await page.getByRole("heading", { name: "Gestion des Embeddings" }).waitFor();
  await page.getByText("Gérez les embeddings vectoriels pour la recherche sémantique IA").waitFor();
  await eventually(async () => (await count(page, "Notes", "Total:").textContent()) === "2", "two notes counted");
  assert.equal(await count(page, "Tâches", "Total:").textContent(), "2");
  assert.equal(await count(page, "Notes", "Avec embeddings:").textContent(), "0");
  assert.equal(await count(page, "Tâches", "Sans embeddings:").textContent(), "2");

  await page.getByRole("button", { name: "Ajouter à la file" }).click();
  await toast(page, /^\d+ éléments ajoutés à la file d'attente/).waitFor();
  await eventually(async () => Number(await count(page, "File d'attente", "Éléments en attente:").textContent()) > 0, "a queue");

  await page.getByRole("button", { name: "Tout générer" }).click();
  await toast(page, "Tous les embeddings ont été générés !").waitFor({ timeout: 30000 });
  await eventually(async () => (await count(page, "Notes", "Avec embeddings:").textContent()) === "2", "notes embedded");
  assert.equal(await count(page, "Tâches", "Avec embeddings:").textContent(), "2");
  assert.equal(await count(page, "File d'attente", "Éléments en attente:").textContent(), "0");
  // Nothing pending and nothing missing: neither processing button can run.
  assert.ok(await page.getByRole("button", { name: "Traiter 10 éléments" }).isDisabled());
  assert.ok(await page.getByRole("button", { name: "Tout générer" }).isDisabled());
  assert.ok(await page.getByRole("button", { name: "Actualiser" }).isEnabled());
});

test("the embeddings page offers to load its statistics again after a failure", async () => {
  const { page } = await signedInWithItems();
  await backend.sql("ALTER FUNCTION brindle_internal.embedding_stats(uuid) RENAME TO embedding_stats_off");
  try {
    await page.goto(serve.origin + "/embeddings");
    await page.getByRole("heading", { name: "Gestion des Embeddings" }).waitFor();
    await page.locator("[data-sonner-toast]").first().waitFor();
  } finally {
    await backend.sql("ALTER FUNCTION brindle_internal.embedding_stats_off(uuid) RENAME TO embedding_stats");
  }
  await page.getByRole("button", { name: "Actualiser" }).click();
  await eventually(async () => (await count(page, "Notes", "Total:").textContent()) === "2", "two notes counted");
});

test("the signed-in layout works off the queue in the background while it is shown", async () => {
  const { page } = await signedInWithItems();
  const pending = async () => (await ipc(page, "plugin:embeddings|stats")).pendingQueue;
  // The landing page has no layout: the queue is filled from there.
  await page.goto(serve.origin + "/");
  await ipc(page, "plugin:embeddings|queueAll");
  assert.ok((await pending()) > 0);

  await page.goto(serve.origin + "/tags");
  // The first batch goes 5 s after the start. On a loaded machine a batch of the dashboard's run may
  // still be in flight then; that tick is skipped (batches never overlap) and the next comes a
  // period (60 s) later, so allow for one period.
  await eventually(async () => (await pending()) === 0, "the queue worked off in the background", 75000);
});

test("search finds the related note first, filters by kind and threshold, keeps its result and opens a match", async () => {
  const { page, ids } = await signedInWithItems();
  await embedEverything(page);
  await page.reload();
  const dialog = await openSearch(page);
  await dialog.getByText("Recherche Sémantique IA").waitFor();
  await dialog.getByText("Recherchez par signification, pas seulement par mots-clés.").waitFor();

  // Blank queries are never sent.
  await dialog.getByPlaceholder(/Describe what you're looking for/).fill("   ");
  assert.ok(await dialog.getByRole("button", { name: "Search", exact: true }).isDisabled());

  await search(dialog, "tarte aux pommes");
  await dialog.getByText(/^Found \d+ results$/).waitFor();
  const found = await titlesOf(dialog);
  assert.equal(found[0], "Recette de la tarte aux pommes");
  assert.ok(!found.includes("Réparer le vélo"), `unrelated task listed: ${found}`);
  await dialog.getByText(/^\d+ tokens used$/).waitFor();
  const first = dialog.getByTestId("search-match").first();
  assert.match(await first.textContent(), /\d+%(Excellente|Bonne|Correspondance)/);
  // Three of the five tags, then the count of the others.
  assert.deepEqual(await first.getByTestId("match-tag").allTextContents(), ["cuisine", "dessert", "automne", "+2"]);

  // Tasks only: the notes tab is empty.
  await dialog.getByRole("button", { name: "Tasks", exact: true }).click();
  assert.equal(await dialog.getByRole("button", { name: "Tasks", exact: true }).getAttribute("aria-pressed"), "true");
  await search(dialog, "budget finance dépenses");
  await dialog.getByRole("tab", { name: "Notes (0)" }).waitFor();
  assert.deepEqual(await titlesOf(dialog), ["Préparer la présentation du budget"]);
  await dialog.getByRole("tab", { name: "Notes (0)" }).click();
  await dialog.getByText("No notes found").waitFor();
  await dialog.getByRole("tab", { name: /^All/ }).click();

  // A higher threshold leaves out the weaker matches.
  await dialog.getByRole("button", { name: "Both", exact: true }).click();
  await dialog.getByLabel("Similarity:").selectOption({ label: "Very Low (10%)" });
  await search(dialog, "budget finance dépenses");
  await eventually(async () => (await titlesOf(dialog)).length >= 2, "both budget items at 10%");
  const loose = await titlesOf(dialog);
  await dialog.getByLabel("Similarity:").selectOption({ label: "Excellent (70%)" });
  await search(dialog, "budget finance dépenses");
  await eventually(async () => (await titlesOf(dialog)).length < loose.length, "fewer matches at 70%");

  // The result survives closing and opening again.
  await dialog.getByLabel("Similarity:").selectOption({ label: "Medium (30%)" });
  await search(dialog, "tarte aux pommes");
  await eventually(async () => (await titlesOf(dialog))[0] === "Recette de la tarte aux pommes", "the recipe first again");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "hidden" });
  const again = await openSearch(page);
  assert.equal((await titlesOf(again))[0], "Recette de la tarte aux pommes");

  await again.getByTestId("search-match").first().click();
  await page.waitForURL(`${serve.origin}/notes?id=${ids["Recette de la tarte aux pommes"]}`);
});

test('a failed search says "La recherche a échoué" and keeps the previous result', async () => {
  const { page } = await signedInWithItems();
  await embedEverything(page);
  await page.reload();
  const dialog = await openSearch(page);
  await search(dialog, "tarte aux pommes");
  await dialog.getByText(/^Found \d+ results$/).waitFor();

  // The backend can no longer measure similarity: every search fails there.
  await backend.sql("ALTER FUNCTION brindle_internal.cosine_similarity(double precision[], double precision[]) RENAME TO cosine_similarity_off");
  try {
    await search(dialog, "réunion");
    const failure = toast(page, "La recherche a échoué");
    await failure.waitFor();
    assert.match(await failure.textContent(), /Search failed/);
  } finally {
    await backend.sql("ALTER FUNCTION brindle_internal.cosine_similarity_off(double precision[], double precision[]) RENAME TO cosine_similarity");
  }
  assert.equal((await titlesOf(dialog))[0], "Recette de la tarte aux pommes");
  assert.ok(await dialog.getByRole("button", { name: "Search", exact: true }).isEnabled());
});
