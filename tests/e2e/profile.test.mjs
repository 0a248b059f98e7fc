// The profile page in headless Chromium against `brindle serve` and a throwaway backend:
// preferences, custom themes, AI keys, the password change and the account deletion.
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, ipc, signedInSuite } from "./support/session.mjs";

let backend;
let serve;
const suite = signedInSuite({ ready: (started) => ({ backend, serve } = started) });

const oldPassword = "correct-horse-7";

async function openProfile(page, hash = "") {
  await page.goto(`${serve.origin}/profile${hash}`);
  await page.getByRole("heading", { name: "Mon Profil" }).waitFor();
}

async function expectToast(page, text) {
  await page.locator("[data-sonner-toast]").filter({ hasText: text }).first().waitFor();
}

test("profile: overview, sections and preferences kept across a reload", async () => {
  const { page, email } = await suite.signUp();
  await openProfile(page, "#ai-models");
  await page.getByText("Informations du compte").waitFor();
  assert.match(await page.getByTestId("profile-email").innerText(), new RegExp(email.replace(/\./g, "\\.")));
  await page.getByText("Vérifié").first().waitFor();
  await page.getByText(/^Membre depuis le \d{1,2} \p{L}+ \d{4}$/u).waitFor();
  // The fragment picks the section and its group.
  const nav = page.getByRole("navigation", { name: "Navigation" });
  assert.equal(await nav.locator('[data-section="ai-models"]').getAttribute("aria-current"), "location");
  assert.match(await nav.locator('[data-section="ai"]').getAttribute("class"), /font-semibold/);

  // Outside the desktop the updates card says only that.
  await page.getByText("Les options de mise à jour automatique sont uniquement disponibles sur la version desktop.").waitFor();

  const prefs = page.locator("#preferences");
  await prefs.getByLabel("Notifications push (si disponibles)").waitFor();
  await prefs.getByLabel("Langue").selectOption("en");
  await prefs.getByLabel("Notifications push (si disponibles)").check();
  await prefs.getByLabel("Mode compact").check();
  await prefs.getByLabel("Vue par défaut").selectOption("notes");
  await prefs.getByRole("button", { name: "Enregistrer les préférences" }).click();
  await expectToast(page, "Préférences enregistrées avec succès");

  await page.reload();
  await page.getByRole("heading", { name: "Mon Profil" }).waitFor();
  await prefs.getByLabel("Notifications push (si disponibles)").waitFor();
  assert.equal(await prefs.getByLabel("Langue").inputValue(), "en");
  assert.ok(await prefs.getByLabel("Notifications push (si disponibles)").isChecked());
  assert.ok(await prefs.getByLabel("Mode compact").isChecked());
  assert.ok(await prefs.getByLabel("Notifications par email").isChecked(), "untouched defaults stay");
  assert.equal(await prefs.getByLabel("Vue par défaut").inputValue(), "notes");

  // The change is in the activity history, read from the backend.
  await page.reload();
  await page.locator("#security-history").getByText("Préférences mises à jour").first().waitFor();
});

test("themes: create, refuse a duplicate, activate (the page recolours, also after a reload), delete", async () => {
  const { page } = await suite.signUp();
  await openProfile(page, "#appearance");
  const card = page.locator("#appearance");
  await card.getByText("Aucun thème personnalisé. Créez votre premier thème !").waitFor();
  const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const before = await background();

  const create = async (name, colour) => {
    await card.getByRole("button", { name: "Créer un nouveau thème" }).click();
    const dialog = page.getByRole("dialog", { name: "Créer un nouveau thème" });
    await dialog.getByLabel("Nom du thème").fill(name);
    if (colour) await dialog.getByLabel("Background", { exact: true }).fill(colour);
    await dialog.getByRole("button", { name: "Créer le thème" }).click();
    return dialog;
  };
  await (await create("Océan", "#102030")).waitFor({ state: "hidden" });
  await expectToast(page, "Thème créé avec succès");
  await card.locator('[data-theme-name="Océan"]').waitFor();

  const again = await create("Océan");
  await expectToast(page, "Un thème avec ce nom existe déjà");
  await again.getByRole("button", { name: "Annuler" }).click();

  await card.locator('[data-theme-name="Océan"]').getByRole("button", { name: "Activer" }).click();
  await expectToast(page, "Thème activé avec succès");
  await card.locator('[data-theme-name="Océan"]').getByText("Actif").waitFor();
  await eventually(async () => (await background()) === "rgb(16, 32, 48)", "the page takes the theme's background");
  assert.notEqual(before, "rgb(16, 32, 48)");
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--muted-foreground")), "#71717a");

  // Another page, after a reload, draws with the active theme from the start.
  await page.goto(`${serve.origin}/tasks`);
  await eventually(async () => (await background()) === "rgb(16, 32, 48)", "the tasks page takes the theme");
  const stored = await backend.sql(
    "SELECT name || ':' || is_active FROM public.user_themes t JOIN auth.users u ON u.id = t.user_id ORDER BY t.created_at",
  );
  assert.match(stored, /Océan:t/);

  await openProfile(page, "#appearance");
  await card.locator('[data-theme-name="Océan"]').getByRole("button", { name: "Supprimer" }).click();
  await expectToast(page, "Thème supprimé avec succès");
  await card.getByText("Aucun thème personnalisé. Créez votre premier thème !").waitFor();
});

test("AI keys: a stored key shows as set and never comes back in any answer", async () => {
  const { page } = await suite.signUp();
  const secret = `sk-test-${Date.now()}-Zq9`;
  const seen = [];
  page.on("response", async (response) => {
    try {
      seen.push(await response.text());
    } catch {
      // Bodies of redirects and aborted requests cannot be read.
    }
  });
  page.on("websocket", (ws) => ws.on("framereceived", (f) => seen.push(String(f.payload))));
  await openProfile(page, "#ai-keys");
  const card = page.locator("#ai-keys");
  await card.getByText("Crédits IA disponibles").waitFor();
  await card.getByLabel("Clé API OpenAI").fill(secret);
  await card.getByRole("button", { name: "Enregistrer" }).click();
  await expectToast(page, "Clé API OpenAI enregistrée avec succès.");
  await card.getByTestId("key-active-openai").waitFor();
  await card.getByText("OpenAI active", { exact: true }).waitFor();
  assert.equal(await card.getByLabel("Clé API OpenAI").inputValue(), "", "the field does not keep the key");

  const settings = await ipc(page, "plugin:profile|aiSettings");
  assert.equal(settings.keys.openai, true);
  assert.equal(settings.keys.google, false);
  await page.reload();
  await card.getByTestId("key-active-openai").waitFor();
  const activity = await ipc(page, "plugin:profile|activityHistory", { limit: 20 });
  assert.ok(activity.some((a) => a.description === "Custom OpenAI API key updated"));

  // The backend keeps it sealed, apart from the profile row.
  const column = await backend.sql("SELECT custom_api_key FROM public.profiles WHERE custom_api_key IS NOT NULL");
  assert.equal(column, "********");
  const sealed = await backend.sql("SELECT count(*) FROM brindle_internal.profile_api_keys WHERE provider = 'openai'");
  assert.equal(sealed, "1");
  for (const body of seen) assert.ok(!body.includes(secret), "an answer carried the key");
  assert.ok(!JSON.stringify(settings).includes(secret));

  await card.getByRole("button", { name: "Supprimer la clé" }).click();
  await expectToast(page, "Clé API OpenAI supprimée.");
  await eventually(async () => (await ipc(page, "plugin:profile|aiSettings")).keys.openai === false, "the key is removed");
  const left = await backend.sql("SELECT count(*) FROM brindle_internal.profile_api_keys WHERE provider = 'openai'");
  assert.equal(left, "0");

  // Model preferences.
  const models = page.locator("#ai-models");
  await models.getByLabel("Modèle IA préféré").selectOption("gemini-flash");
  await models.getByText("Context: 1000K tokens").waitFor();
  await models.getByRole("button", { name: "Sauvegarder les préférences" }).click();
  await expectToast(page, "Préférences IA sauvegardées");
  assert.equal((await ipc(page, "plugin:profile|aiSettings")).model, "gemini-flash");
});

test("password: the current one is checked, then the new one signs in", async () => {
  const { page, email } = await suite.signUp();
  await openProfile(page, "#security-password");
  const card = page.locator("#security-password");
  const newPassword = "Nouveau-Passe9";
  await card.getByLabel("Mot de passe actuel").fill("not-the-password");
  await card.getByLabel("Nouveau mot de passe").fill(newPassword);
  await card.getByLabel("Confirmer le mot de passe").fill(newPassword);
  await card.getByText("Les mots de passe correspondent").waitFor();
  await card.getByRole("button", { name: "Changer le mot de passe" }).click();
  await expectToast(page, "Current password is incorrect");

  await card.getByLabel("Mot de passe actuel").fill(oldPassword);
  await card.getByRole("button", { name: "Changer le mot de passe" }).click();
  await expectToast(page, "Mot de passe modifié avec succès");

  // Signing out takes the page to the sign-in page.
  await ipc(page, "plugin:auth|signOut").catch(() => undefined);
  await page.waitForURL(/\/login\/?$/);
  // The sign-in page moves on to the dashboard as soon as a session exists, which would end the
  // page the calls below run in: they run from the start page, which stays where it is.
  await page.goto(`${serve.origin}/`);
  await page.waitForLoadState("load");
  const refused = await ipc(page, "plugin:auth|signInWithPassword", { email, password: oldPassword });
  assert.ok(refused.error, "the old password no longer signs in");
  const accepted = await ipc(page, "plugin:auth|signInWithPassword", { email, password: newPassword });
  assert.equal(accepted.error, null);
});

test("password: the show-password eye sits inside the field and shows the three passwords", async () => {
  const { page } = await suite.signUp();
  await openProfile(page, "#security-password");
  const card = page.locator("#security-password");
  const field = card.getByLabel("Mot de passe actuel");
  const eye = card.getByRole("button", { name: "Afficher les mots de passe" });
  await eye.waitFor();
  // Both measured at the same moment (the page may still be scrolling to the section).
  const { inside, clear } = await field.evaluate((input) => {
    const f = input.getBoundingClientRect();
    const e = document.querySelector('#security-password [aria-label="Afficher les mots de passe"]').getBoundingClientRect();
    return {
      inside: e.left >= f.left && e.right <= f.right && e.top >= f.top && e.bottom <= f.bottom,
      // Text typed up to the field's end stays clear of the eye.
      clear: Number.parseFloat(getComputedStyle(input).paddingRight) >= e.width,
    };
  });
  assert.ok(inside, "the eye inside the field");
  assert.ok(clear, "the field's text clear of the eye");
  await eye.click();
  for (const label of ["Mot de passe actuel", "Nouveau mot de passe", "Confirmer le mot de passe"])
    assert.equal(await card.getByLabel(label).getAttribute("type"), "text", label);
  await card.getByRole("button", { name: "Masquer les mots de passe" }).click();
  assert.equal(await field.getAttribute("type"), "password");
});

test("security: the sign-in figure counts the successful sign-ins the list below it shows", async () => {
  const { page, email } = await suite.signUp();
  const figures = async () => {
    await openProfile(page, "#security-audit");
    const count = page.getByTestId("login-count");
    await count.waitFor();
    const rows = await page.getByRole("list", { name: "Connexions récentes" }).getByRole("listitem").allInnerTexts();
    return { count: Number(await count.textContent()), label: await count.locator("xpath=following-sibling::p").textContent(), rows };
  };
  const first = await figures();
  assert.equal(first.rows.filter((r) => r.startsWith("Réussie")).length, 1);
  assert.equal(first.count, 1);
  assert.equal(first.label, "Connexion au total");

  // A refused attempt is listed but is no sign-in; another sign-in counts.
  const refused = await ipc(page, "plugin:auth|signInWithPassword", { email, password: "pas-le-bon-mot" });
  assert.ok(refused.error);
  const accepted = await ipc(page, "plugin:auth|signInWithPassword", { email, password: oldPassword });
  assert.equal(accepted.error, null);
  await page.waitForTimeout(1000);
  const then = await figures();
  assert.equal(then.count, then.rows.filter((r) => r.startsWith("Réussie")).length, then.rows.join(" | "));
  assert.equal(then.label, then.count > 1 ? "Connexions au total" : "Connexion au total");
});

test("export: JSON and CSV from the decrypted views", async () => {
  const { page } = await suite.signUp();
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Réunion, \"bilan\"\nsuite", description: "=1+1" } });
  const files = await eventually(async () => {
    const f = await ipc(page, "plugin:profile|exportData", { format: "json" });
    return JSON.parse(f[0].text).tasks.length === 1 && f;
  }, "the task reached the backend");
  assert.equal(files.length, 1);
  const data = JSON.parse(files[0].text);
  assert.equal(data.tasks[0].title, "Réunion, \"bilan\"\nsuite", "texts read decrypted");
  assert.ok(Array.isArray(data.folders) && Array.isArray(data.tags));
  const csv = await ipc(page, "plugin:profile|exportData", { format: "csv" });
  const tasks = csv.find((f) => f.name.startsWith("brindle-tasks-"));
  assert.match(tasks.text, /"Réunion, ""bilan""\nsuite",'=1\+1,todo/);
  assert.equal(csv.find((f) => f.name.startsWith("brindle-notes-")).text, "");

  // In serve mode the page downloads the files.
  await openProfile(page, "#data");
  const download = page.waitForEvent("download");
  await page.getByRole("button", { name: "Exporter en JSON" }).click();
  assert.match((await download).suggestedFilename(), /^brindle-export-\d{4}-\d{2}-\d{2}\.json$/);
  await expectToast(page, "Données exportées en JSON");
});

test("account deletion: typed confirmation, every row and file gone, sign-in refused", async () => {
  const { page, email } = await suite.signUp();
  const user = await ipc(page, "plugin:auth|getUser");
  const uid = user.data.user.id;
  await ipc(page, "plugin:tasks|addTask", { task: { title: "À supprimer" } });
  await ipc(page, "plugin:themes|createTheme", {
    name: "Sombre",
    config: { primary: "#000000", secondary: "#111111", accent: "#222222", background: "#333333", foreground: "#444444",
              muted: "#555555", mutedForeground: "#666666", border: "#777777", ring: "#888888" },
  });
  await backend.sql(
    `INSERT INTO storage.objects (bucket_id, name, owner, data) VALUES ('voice-notes', '${uid}/a.webm', '${uid}', '\\x00')`,
  );
  await eventually(async () => (await backend.sql(`SELECT count(*) FROM public.tasks WHERE user_id = '${uid}'`)) === "1", "the task reached the backend");

  await openProfile(page, "#danger");
  await page.getByRole("button", { name: "Supprimer mon compte" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("Cette action est irréversible !").waitFor();
  const confirm = dialog.getByRole("button", { name: "Supprimer définitivement" });
  await dialog.getByLabel("Confirmation").fill("supprimer mon compte");
  assert.ok(await confirm.isDisabled(), "lower case does not confirm");
  await dialog.getByLabel("Confirmation").fill("SUPPRIMER MON COMPTE");
  await confirm.click();
  await page.waitForURL(/\/login\/?$/, { timeout: 20000 });
  await expectToast(page, "Compte supprimé avec succès");

  // Every table of the backend, counted where a user column names the deleted account.
  const left = await backend.sql(`
    SELECT coalesce(string_agg(t || '=' || n, ','), '') FROM (
      SELECT c.table_schema || '.' || c.table_name AS t,
        (xpath('/row/n/text()', query_to_xml(format('SELECT count(*) AS n FROM %I.%I WHERE %s', c.table_schema, c.table_name,
          string_agg(format('%I = %L', c.column_name, '${uid}'), ' OR ')), false, true, '')))[1]::text::int AS n
      FROM information_schema.columns c JOIN information_schema.tables tb USING (table_schema, table_name)
      WHERE c.table_schema IN ('public', 'auth', 'storage', 'brindle_internal') AND tb.table_type = 'BASE TABLE'
        AND c.column_name IN ('user_id', 'owner', 'owner_id', 'shared_with_user_id', 'actor_id', 'id') AND c.data_type = 'uuid'
      GROUP BY c.table_schema, c.table_name
    ) x WHERE n > 0`);
  assert.equal(left, "", "tables still holding rows of the deleted account");
  assert.equal(await backend.sql(`SELECT count(*) FROM storage.objects WHERE name LIKE '${uid}/%'`), "0");

  const again = await ipc(page, "plugin:auth|signInWithPassword", { email, password: oldPassword });
  assert.ok(again.error, "the deleted account cannot sign in");
});
