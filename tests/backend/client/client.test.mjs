// brindle-backend driven by the hosted platform's official JavaScript client, in its common
// calls: auth, table reads and writes with filters, ranges and counts, single rows, functions,
// realtime row changes and storage. A throwaway backend (scripts/backend) serves each run.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { createClient } from "@supabase/supabase-js";
import WebSocket from "ws";

import { startBackend } from "../../e2e/support/backend.mjs";

let backend;

before(async () => {
  backend = await startBackend();
});

after(async () => {
  await backend?.stop();
});

function client() {
  return createClient(backend.url, backend.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
}

function check(result, what) {
  assert.equal(result.error, null, `${what}: ${JSON.stringify(result.error)}`);
  return result.data;
}

// Signs up, follows the mailed confirmation link, signs in; answers the client and its user.
async function newUser(name) {
  const email = `${name}-${Date.now()}@example.test`;
  const password = "correct horse battery";
  const c = client();
  const signUp = check(await c.auth.signUp({ email, password }), "signUp");
  assert.equal(signUp.user.email, email);
  assert.equal(signUp.session, null);
  const [mail] = await backend.mail(email);
  assert.ok(mail?.link, "no confirmation mail");
  const confirm = await fetch(mail.link, { redirect: "manual" });
  assert.equal(confirm.status, 303);
  const signIn = check(await c.auth.signInWithPassword({ email, password }), "signInWithPassword");
  assert.equal(signIn.user.email, email);
  assert.ok(signIn.session.access_token);
  return { c, user: signIn.user, email, password };
}

test("auth: sign-up, sign-in, refresh, user and sign-out", async () => {
  const { c, user, email, password } = await newUser("auth");
  const first = check(await c.auth.getSession(), "getSession").session;
  const refreshed = check(await c.auth.refreshSession(), "refreshSession").session;
  assert.notEqual(refreshed.refresh_token, first.refresh_token);
  assert.equal(check(await c.auth.getUser(), "getUser").user.id, user.id);

  const wrong = await c.auth.signInWithPassword({ email, password: "not the password" });
  assert.equal(wrong.error?.status, 400);
  assert.equal(wrong.error?.code, "invalid_credentials");

  const updated = check(await c.auth.updateUser({ data: { full_name: "Ada" } }), "updateUser");
  assert.equal(updated.user.user_metadata.full_name, "Ada");

  check(await c.auth.signOut(), "signOut");
  assert.equal(check(await c.auth.getSession(), "getSession").session, null);
  // The refresh token of the ended session opens nothing.
  const reuse = await client().auth.refreshSession({ refresh_token: refreshed.refresh_token });
  assert.ok(reuse.error);
});

test("auth: proof-key sign-up, resent link and code exchange", async () => {
  const memory = new Map();
  const storage = {
    getItem: (k) => memory.get(k) ?? null,
    setItem: (k, v) => void memory.set(k, v),
    removeItem: (k) => void memory.delete(k),
  };
  const c = createClient(backend.url, backend.anonKey, {
    auth: { flowType: "pkce", storage, persistSession: true, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
  const email = `pkce-${Date.now()}@example.test`;
  const redirect = "http://127.0.0.1:3000/auth/callback";
  check(await c.auth.signUp({ email, password: "correct horse battery", options: { emailRedirectTo: redirect } }), "signUp");
  check(await c.auth.resend({ type: "signup", email, options: { emailRedirectTo: redirect } }), "resend");
  const [mail] = await backend.mail(email);
  const confirm = await fetch(mail.link, { redirect: "manual" });
  assert.equal(confirm.status, 303);
  const location = new URL(confirm.headers.get("location"));
  assert.equal(location.origin + location.pathname, redirect);
  const code = location.searchParams.get("code");
  assert.ok(code, `no code in ${location}`);
  const exchanged = check(await c.auth.exchangeCodeForSession(code), "exchangeCodeForSession");
  assert.equal(exchanged.user.email, email);
  assert.equal(check(await c.auth.getUser(), "getUser").user.email, email);
});

test("tables: insert, select with filters, range, count, single rows, update, upsert, delete", async () => {
  const { c, user } = await newUser("rest");
  const titles = ["Buy milk", "Write report", "Call the milkman", "Plan trip"];
  const inserted = check(
    await c
      .from("tasks")
      .insert(titles.map((title, i) => ({ title, user_id: user.id, status: i % 2 ? "done" : "todo" })))
      .select("id,title,status"),
    "insert",
  );
  assert.equal(inserted.length, 4);

  const todo = check(await c.from("tasks_decrypted").select("title").eq("status", "todo").order("title"), "eq");
  assert.deepEqual(
    todo.map((t) => t.title),
    ["Buy milk", "Call the milkman"],
  );
  const milk = check(await c.from("tasks").select("id").ilike("status", "%on%").in("id", inserted.map((t) => t.id)), "ilike");
  assert.equal(milk.length, 2);
  const either = check(await c.from("tasks").select("id").or(`status.eq.done,id.eq.${inserted[0].id}`), "or");
  assert.equal(either.length, 3);
  const page = check(await c.from("tasks_decrypted").select("title").order("title", { ascending: false }).range(1, 2), "range");
  assert.deepEqual(
    page.map((t) => t.title),
    ["Plan trip", "Call the milkman"],
  );
  const filtered = [
    [c.from("tasks").select("id").neq("status", "done"), 2],
    [c.from("tasks").select("id").not("status", "eq", "done"), 2],
    [c.from("tasks").select("id").is("completed_at", null), 4],
    [c.from("tasks").select("id").not("priority", "is", null), 4],
    [c.from("tasks").select("id").match({ status: "todo", user_id: user.id }), 2],
    [c.from("tasks").select("id").filter("status", "in", '("done","todo")'), 4],
    [c.from("tasks").select("id").gte("created_at", "2000-01-01T00:00:00Z").lt("created_at", "2100-01-01"), 4],
    [c.from("tasks").select("id").like("status", "d*"), 2],
  ];
  for (const [query, expected] of filtered) assert.equal(check(await query, "filter").length, expected);
  const nullsFirst = check(
    await c.from("tasks").select("id,due_date").order("due_date", { ascending: true, nullsFirst: true }).limit(1),
    "order nullsFirst",
  );
  assert.equal(nullsFirst[0].due_date, null);

  const counted = await c.from("tasks").select("*", { count: "exact", head: true }).eq("status", "done");
  assert.equal(counted.error, null);
  assert.equal(counted.count, 2);
  const withRows = await c.from("tasks").select("id", { count: "exact" }).limit(1);
  assert.equal(withRows.count, 4);
  assert.equal(withRows.data.length, 1);

  const one = check(await c.from("tasks_decrypted").select("title").eq("id", inserted[0].id).single(), "single");
  assert.equal(one.title, "Buy milk");
  const none = await c.from("tasks").select("id").eq("id", crypto.randomUUID()).single();
  assert.equal(none.error?.code, "PGRST116");
  assert.equal(check(await c.from("tasks").select("id").eq("id", crypto.randomUUID()).maybeSingle(), "maybeSingle"), null);

  const updated = check(
    await c.from("tasks").update({ status: "in-progress" }).eq("id", inserted[1].id).select("status").single(),
    "update",
  );
  assert.equal(updated.status, "in-progress");
  check(await c.from("tasks").upsert({ id: inserted[2].id, title: "Call the baker", user_id: user.id }), "upsert");
  const upserted = check(await c.from("tasks_decrypted").select("title").eq("id", inserted[2].id).single(), "read");
  assert.equal(upserted.title, "Call the baker");
  const fresh = crypto.randomUUID();
  check(await c.from("tasks").upsert({ id: fresh, title: "New by upsert", user_id: user.id }), "upsert insert");

  check(await c.from("tasks").delete().eq("id", inserted[3].id), "delete");
  const deleted = check(await c.from("tasks").delete().eq("id", fresh).select("id"), "delete returning");
  assert.deepEqual(deleted, [{ id: fresh }]);
  const left = await c.from("tasks").select("id", { count: "exact", head: true });
  assert.equal(left.count, 3);

  const duplicate = await c.from("tasks").insert({ id: inserted[0].id, title: "again", user_id: user.id });
  assert.equal(duplicate.error?.code, "23505");
});

test("profiles: the whole row is its owner's; others find it by its address, list it once shared", async () => {
  const alice = await newUser("alice");
  const bob = await newUser("bob");
  const own = check(await alice.c.from("profiles").select("email,ai_credits").eq("id", alice.user.id).single(), "own");
  assert.equal(own.email, alice.email);
  assert.equal(own.ai_credits, 10);
  assert.equal(check(await bob.c.from("profiles").select("*").eq("id", alice.user.id).maybeSingle(), "other"), null);
  const listed = () => bob.c.from("profiles_public").select("*").eq("id", alice.user.id);
  assert.deepEqual(check(await listed(), "stranger's list"), []);

  const found = check(await bob.c.rpc("search_profiles", { p_query: alice.email.slice(0, 8) }), "search");
  assert.deepEqual(found, [{ id: alice.user.id, email: alice.email, full_name: null }]);
  assert.equal((await bob.c.rpc("search_profiles", { p_query: "al" })).error?.code, "22023");

  const note = check(await alice.c.from("notes").insert({ title: "Plan", user_id: alice.user.id }).select("id").single(), "note");
  check(await alice.c.from("shares").insert({
    resource_type: "note", resource_id: note.id, owner_id: alice.user.id, shared_with_user_id: bob.user.id,
  }), "share");
  assert.deepEqual(check(await listed(), "shared list"),
    [{ id: alice.user.id, email: alice.email, full_name: null, avatar_url: null }]);
});

test("rpc: a database function with named arguments", async () => {
  const { c, user } = await newUser("rpc");
  const template = check(
    await c.from("project_templates").insert({ name: "Launch", user_id: user.id }).select("id").single(),
    "template",
  );
  assert.equal(check(await c.rpc("increment_template_usage", { template_uuid: template.id }), "rpc"), 1);
  assert.equal(check(await c.rpc("increment_template_usage", { template_uuid: template.id }), "rpc"), 2);
  const refused = await c.rpc("cleanup_old_audit_logs", { retention_days: 30 });
  assert.equal(refused.error?.code, "42501");
  const unknown = await c.rpc("no_such_function");
  assert.equal(unknown.error?.code, "PGRST202");
});

test("realtime: postgres_changes reach the subscriber", async () => {
  // Profiles publish their changes as the schema ships; tasks are enabled here to see every kind
  // of change on a table the user writes freely.
  await backend.sql("SELECT brindle_realtime.enable('public.tasks', 'user_id')");
  const { c, user } = await newUser("realtime");
  const received = [];
  const waiting = [];
  const next = () => new Promise((resolve) => waiting.push(resolve));
  const push = (payload) => {
    received.push(payload);
    waiting.shift()?.();
  };
  await new Promise((resolve, reject) => {
    c.channel("changes")
      .on("postgres_changes", { event: "UPDATE", schema: "public", table: "profiles", filter: `id=eq.${user.id}` }, push)
      .on("postgres_changes", { event: "*", schema: "public", table: "tasks", filter: `user_id=eq.${user.id}` }, push)
      .subscribe((status, error) => {
        if (status === "SUBSCRIBED") resolve();
        else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") reject(error ?? new Error(status));
      });
  });

  const id = crypto.randomUUID();
  let arrived = next();
  check(await c.from("tasks").insert({ id, title: "Heard", user_id: user.id }), "insert task");
  await arrived;
  assert.equal(received[0].eventType, "INSERT");
  assert.equal(received[0].table, "tasks");
  assert.equal(received[0].new.id, id);

  arrived = next();
  check(await c.from("profiles").update({ full_name: "Ada" }).eq("id", user.id), "update profile");
  await arrived;
  assert.equal(received[1].eventType, "UPDATE");
  assert.equal(received[1].table, "profiles");
  assert.equal(received[1].new.full_name, "Ada");

  arrived = next();
  check(await c.from("tasks").delete().eq("id", id), "delete task");
  await arrived;
  assert.equal(received[2].eventType, "DELETE");
  assert.equal(received[2].old.id, id);
  await c.removeAllChannels();
});

test("storage: upload, download, signed address and removal", async () => {
  const { c, user } = await newUser("storage");
  const bucket = c.storage.from("voice-notes");
  const path = `${user.id}/${crypto.randomUUID()}.webm`;
  const uploaded = check(
    await bucket.upload(path, new Blob(["voice bytes"], { type: "audio/webm" }), { contentType: "audio/webm" }),
    "upload",
  );
  assert.equal(uploaded.path, path);
  const again = await bucket.upload(path, new Blob(["other"]), { contentType: "audio/webm" });
  assert.ok(again.error, "an existing object was overwritten");

  const blob = check(await bucket.download(path), "download");
  assert.equal(await blob.text(), "voice bytes");
  const signed = check(await bucket.createSignedUrl(path, 60), "createSignedUrl");
  const fetched = await fetch(signed.signedUrl);
  assert.equal(fetched.status, 200);
  assert.equal(await fetched.text(), "voice bytes");

  const removed = check(await bucket.remove([path]), "remove");
  assert.equal(removed.length, 1);
  assert.equal(removed[0].name, path);
  assert.equal((await fetch(signed.signedUrl)).status, 404);
  assert.deepEqual(check(await bucket.remove([path]), "remove again"), []);
  assert.ok((await bucket.download(path)).error);

  // Another user's folder: nothing to read, write, sign or remove.
  const other = await newUser("storage-other");
  const theirs = `${other.user.id}/kept.webm`;
  check(await other.c.storage.from("voice-notes").upload(theirs, new Blob(["theirs"])), "their upload");
  assert.ok((await bucket.download(theirs)).error);
  assert.ok((await bucket.upload(`${other.user.id}/forged.webm`, new Blob(["x"]))).error);
  assert.ok((await bucket.createSignedUrl(theirs, 60)).error);
  assert.deepEqual(check(await bucket.remove([theirs]), "remove theirs"), []);
  const still = check(await other.c.storage.from("voice-notes").download(theirs), "their download");
  assert.equal(await still.text(), "theirs");
});
