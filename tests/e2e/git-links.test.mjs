// Linked Git items in headless Chromium against `brindle serve`, with a local stand-in for the
// GitHub and GitLab REST interfaces: the preview card on the task card and in the detail dialog,
// its texts drawn as text, its link rebuilt by the core, the cache, and a rate-limited service.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { test } from "node:test";

import { taskNamed } from "./support/records.mjs";
import { eventually, ipc, signedInSuite } from "./support/session.mjs";

const seen = [];
let limited = false;
const items = {
  "/repos/octo/app/issues/7": {
    title: "Crash <img src=x onerror=alert(1)> on start",
    state: "open",
    number: 7,
    body: "Steps",
    labels: [{ name: "bug", color: "d73a4a" }, { name: "ui", color: "00ff00" }, { name: "p1", color: "0000ff" }, { name: "later", color: "cccccc" }],
    user: { login: "octocat", avatar_url: "" },
    assignees: [{ login: "ann", avatar_url: "" }],
    created_at: "2026-01-02T03:04:05Z",
    updated_at: "2026-01-03T03:04:05Z",
  },
  "/repos/octo/app/pulls/12": {
    title: "Add the feature",
    state: "closed",
    merged: true,
    draft: false,
    merged_at: "2026-02-01T00:00:00Z",
    labels: [],
    user: { login: "octocat", avatar_url: "" },
    assignees: [],
    created_at: "2026-01-02T03:04:05Z",
    updated_at: "2026-02-01T00:00:00Z",
  },
  "/api/v4/projects/group%2Fproject/merge_requests/3": {
    title: "Refactor storage",
    state: "opened",
    iid: 3,
    labels: ["backend"],
    author: { username: "gl", avatar_url: "" },
    assignees: [],
    created_at: "2026-03-01T00:00:00Z",
    updated_at: "2026-03-02T00:00:00Z",
  },
};
const service = createServer((req, res) => {
  seen.push(req.url);
  if (limited) {
    res.writeHead(429, { "Content-Type": "application/json", "Retry-After": "3600" });
    res.end(JSON.stringify({ message: "API rate limit exceeded" }));
    return;
  }
  const item = items[req.url];
  res.writeHead(item ? 200 : 404, { "Content-Type": "application/json" });
  res.end(JSON.stringify(item ?? { message: "Not Found" }));
});

await new Promise((resolve) => service.listen(0, "127.0.0.1", resolve));

let serve;
const suite = signedInSuite({
  prepare: () => {
    const base = `http://127.0.0.1:${service.address().port}`;
    process.env.BRINDLE_GITHUB_API_URL = base;
    process.env.BRINDLE_GITLAB_API_URL = base;
  },
  ready: (started) => ({ serve } = started),
});
test.after(() => service.close());

async function tasksWith(tasks) {
  const session = await suite.signUp();
  await session.page.goto(serve.origin + "/tasks");
  await session.page.getByRole("heading", { name: "Mes Tâches" }).waitFor();
  await ipc(session.page, "plugin:sync|setOnline", { online: true });
  for (const task of tasks) await ipc(session.page, "plugin:tasks|addTask", { task: { status: "todo", priority: "medium", ...task } });
  return session;
}
const card = (page, title) => page.locator(`[data-task-card="${title}"]`);

test("a task's linked issue shows the service's title, state, labels and people, as text, linking to the rebuilt address", async () => {
  const { page } = await tasksWith([
    { title: "Bug", github_url: "https://github.com/octo/app/issues/7#issuecomment-1" },
    { title: "Merged", github_url: "https://github.com/octo/app/pull/12/files" },
    { title: "Gitlab", github_url: "https://gitlab.com/group/project/-/merge_requests/3" },
    { title: "Look-alike", github_url: "https://github.com.evil.example/octo/app/issues/7" },
  ]);
  let dialogs = 0;
  page.on("dialog", (d) => {
    dialogs += 1;
    void d.dismiss();
  });

  const bug = card(page, "Bug").locator('[data-git-preview="loaded"]');
  await bug.waitFor();
  assert.equal(await bug.locator("[data-git-title]").textContent(), "Crash <img src=x onerror=alert(1)> on start");
  assert.equal(await bug.locator("img").count(), 0, "no image from the title, and none for avatars without an https address");
  assert.equal(await bug.getAttribute("href"), "https://github.com/octo/app/issues/7");
  assert.equal(await bug.getAttribute("target"), "_blank");
  assert.match(await bug.getAttribute("rel"), /noopener/);
  assert.match(await bug.getAttribute("rel"), /noreferrer/);
  assert.equal(await bug.locator("[data-git-state]").textContent(), "open");
  assert.deepEqual(await bug.locator("[data-git-label]").allTextContents(), ["bug", "ui", "p1"]);
  await bug.getByText("+1 more").waitFor();
  assert.equal(await bug.locator("[data-git-author]").textContent(), "octocat");
  await bug.getByText("OC", { exact: true }).waitFor();
  await bug.getByText("AN", { exact: true }).waitFor();

  const merged = card(page, "Merged").locator('[data-git-preview="loaded"]');
  assert.equal(await merged.locator("[data-git-state]").textContent(), "closed");
  assert.equal(await merged.getAttribute("href"), "https://github.com/octo/app/pull/12");
  const gitlab = card(page, "Gitlab").locator('[data-git-preview="loaded"]');
  assert.equal(await gitlab.locator("[data-git-title]").textContent(), "Refactor storage");
  assert.equal(await gitlab.getAttribute("href"), "https://gitlab.com/group/project/-/merge_requests/3");

  // A look-alike host is no link at all.
  const fake = card(page, "Look-alike");
  await fake.getByText("Invalid GitHub/GitLab URL").waitFor();
  assert.equal(await fake.locator('a[href*="evil"]').count(), 0);
  assert.ok(!seen.some((u) => u.includes("evil")));
  assert.equal(dialogs, 0);

  // The detail dialog shows the same card from the cache: no second request within the hour.
  const before = seen.filter((u) => u === "/repos/octo/app/issues/7").length;
  await card(page, "Bug").getByRole("button", { name: "Bug" }).click();
  const dialog = page.getByRole("dialog", { name: "Bug" });
  await dialog.locator('[data-git-preview="loaded"] [data-git-title]').getByText("Crash").waitFor();
  assert.equal(seen.filter((u) => u === "/repos/octo/app/issues/7").length, before);
});

test("the link editor refuses what is not an item link and shows the linked item's card", async () => {
  const { page } = await tasksWith([]);
  await page.getByRole("button", { name: "Nouvelle tâche" }).click();
  const form = page.getByRole("dialog", { name: "Créer une nouvelle tâche" });
  await form.getByLabel("Titre *").fill("Relié");
  // With no link yet the editor opens on its field, no "add" step.
  await form.getByText("Tickets et pull requests GitHub, tickets et merge requests GitLab").waitFor();
  assert.equal(await form.getByRole("button", { name: "Ajouter un lien GitHub/GitLab" }).count(), 0);
  const field = form.getByLabel("Lien GitHub/GitLab");
  for (const bad of ["https://gitlab.com/group/sub/project/-/issues/1", "http://github.com/octo/app/issues/7", "https://github.com/oc%74o/app/issues/7"]) {
    await field.fill(bad);
    await field.press("Enter");
    await form.getByText("Saisissez l'adresse d'un ticket ou d'une pull/merge request GitHub ou GitLab").waitFor();
    assert.equal(await form.getByRole("dialog").count(), 0);
  }
  // Typing clears the error; Escape cancels back to no link.
  await field.fill("https://github.com/octo/app/issues/7");
  assert.equal(await form.getByText("Saisissez l'adresse d'un ticket ou d'une pull/merge request GitHub ou GitLab").count(), 0);
  await field.press("Escape");
  assert.equal(await form.getByLabel("Lien GitHub/GitLab").count(), 0);
  await form.getByRole("button", { name: "Ajouter un lien GitHub/GitLab" }).click();
  await form.getByLabel("Lien GitHub/GitLab").fill("  https://github.com/octo/app/issues/7  ");
  await form.getByRole("button", { name: "Valider le lien" }).click();
  await form.getByText("Ticket lié").waitFor();
  await form.locator('[data-git-preview="loaded"]').getByText("on start").waitFor();
  await form.getByRole("button", { name: "Créer la tâche" }).click();
  await form.waitFor({ state: "hidden" });
  const task = await eventually(async () => taskNamed(page, "Relié"), "the task");
  assert.equal(task.github_url, "https://github.com/octo/app/issues/7");

  // Removing the link and saving clears it.
  await card(page, "Relié").getByRole("button", { name: "Actions", exact: true }).first().click();
  await page.getByRole("menuitem", { name: "Modifier" }).click();
  const edit = page.getByRole("dialog", { name: "Modifier la tâche" });
  await edit.getByRole("button", { name: "Retirer le lien" }).click();
  await edit.getByRole("button", { name: "Ajouter un lien GitHub/GitLab" }).waitFor();
  await edit.getByRole("button", { name: "Mettre à jour" }).click();
  await eventually(async () => !(await taskNamed(page, "Relié")).github_url, "the link removed");
});

// Last: once a service says it is over its limit, the core holds every request to it until the time
// it gave (here an hour), so the cases above must have reached it first.
test("a rate-limited service shows the failure card and never blocks the page", async () => {
  limited = true;
  try {
    const { page } = await tasksWith([{ title: "Limité", github_url: "https://github.com/octo/app/issues/99" }]);
    await card(page, "Limité").getByText("Failed to fetch metadata").waitFor();
    // The page still works: a new task appears beside it.
    await ipc(page, "plugin:tasks|addTask", { task: { title: "Après", status: "todo", priority: "medium" } });
    await card(page, "Après").waitFor();
    const preview = await ipc(page, "plugin:gitLinks|preview", { url: "https://github.com/octo/app/pull/12" });
    assert.equal(preview.state, "failed");
    assert.equal(preview.reason, "rate_limited");
  } finally {
    limited = false;
  }
});
