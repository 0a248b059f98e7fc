// Voice notes in headless Chromium with its fake microphone, against `brindle serve` and a
// throwaway backend: record, pause, stop, listen, upload and transcribe; the object in the private
// bucket under the user's folder, the record, the transcript in the note; no other user and no
// public address reaches the recording; a recording made offline waits on the device for "Sync".
import assert from "node:assert/strict";
import { test } from "node:test";

import { eventually, ipc, password, signedInSuite, signUpFresh } from "./support/session.mjs";

let backend;
let serve;
let browser;
const suite = signedInSuite({
  browserArgs: ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required"],
  ready: (started) => ({ backend, serve, browser } = started),
});

/** An access token of `email`, straight from the backend (the page never sees one). */
async function tokenOf(email) {
  const res = await fetch(`${backend.url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers: { apikey: backend.anonKey, "Content-Type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  assert.equal(res.status, 200);
  return (await res.json()).access_token;
}
const objectAs = (path, token) =>
  fetch(`${backend.url}/storage/v1/object/authenticated/voice-notes/${path}`, {
    headers: token ? { apikey: backend.anonKey, Authorization: `Bearer ${token}` } : { apikey: backend.anonKey },
  });
const toast = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text }).first();

async function noteOpen() {
  const session = await suite.signUp({ permissions: ["microphone"] });
  const { page } = session;
  await ipc(page, "plugin:sync|setOnline", { online: true });
  const noteId = await ipc(page, "plugin:notes|addNote", { note: { title: "Réunion", content: "Ordre du jour" } });
  await page.goto(`${serve.origin}/notes?id=${noteId}`);
  await page.locator("[data-note-editor] .bn-editor").waitFor();
  return { ...session, noteId };
}

/** Records about two seconds through the recorder dialog and stops. */
async function record(page) {
  await page.getByTitle("Note vocale").click();
  const dialog = page.getByRole("dialog", { name: "Enregistrer une note vocale" });
  await dialog.getByText("Voice Recorder").waitFor();
  await dialog.locator("[data-timer]").getByText("0:00").waitFor();
  await dialog.getByRole("button", { name: "Start Recording" }).click();
  await toast(page, "Recording started").waitFor();
  await dialog.getByText("Recording...").waitFor();
  await dialog.getByText("Volume Level").waitFor();
  await dialog.locator("[data-timer]").getByText("0:01").waitFor({ timeout: 15000 });
  await dialog.getByRole("button", { name: "Pause" }).click();
  await dialog.getByText("Paused").waitFor();
  await dialog.getByRole("button", { name: "Resume" }).click();
  await dialog.locator("[data-timer]").getByText("0:02").waitFor({ timeout: 15000 });
  await dialog.getByRole("button", { name: "Stop" }).click();
  await toast(page, "Recording complete").waitFor();
  return dialog;
}

test("a recording is listened to, uploaded to the owner's private folder, transcribed and appended to the note", async () => {
  const { page, email, noteId } = await noteOpen();
  const dialog = await record(page);

  // Listen: the preview plays the recording made in the page.
  const player = dialog.getByLabel("Recorded voice note preview");
  await player.waitFor();
  const played = await player.evaluate(async (audio) => {
    await audio.play();
    return !audio.paused || audio.ended;
  });
  assert.ok(played);

  await dialog.getByRole("button", { name: "Upload & Transcribe" }).click();
  await toast(page, "Voice note ready").waitFor({ timeout: 30000 });
  await dialog.waitFor({ state: "hidden" });
  await page.locator("[data-note-editor]").getByText("Transcription de la note vocale").waitFor();
  await page.locator("[data-note-editor]").getByText("Transcription automatique indisponible", { exact: false }).waitFor();

  const { list } = await ipc(page, "plugin:voiceNotes|state");
  const voice = list.find((v) => v.note_id === noteId);
  assert.ok(voice);
  assert.equal(voice.status, "completed");
  assert.match(voice.title, /^Voice Note - /);
  assert.ok(voice.duration > 0);
  assert.ok(voice.transcription.length > 0);
  assert.equal(voice.audio_url.includes("/object/public/"), false);

  // The object: under the user's own folder, readable by its owner only.
  const uid = voice.user_id;
  const path = `${uid}/${voice.id}.webm`;
  assert.equal(await backend.sql(`SELECT name FROM storage.objects WHERE bucket_id = 'voice-notes' AND name = '${path}'`), path);
  const own = await objectAs(path, await tokenOf(email));
  assert.equal(own.status, 200);
  assert.equal(own.headers.get("content-type").split(";")[0], "audio/webm");
  const bytes = new Uint8Array(await own.arrayBuffer());
  assert.deepEqual([...bytes.slice(0, 4)], [0x1a, 0x45, 0xdf, 0xa3]);
  assert.notEqual((await fetch(`${backend.url}/storage/v1/object/public/voice-notes/${path}`)).status, 200);
  assert.notEqual((await objectAs(path)).status, 200);

  // Playback goes through a signed address, from the note's list of voice notes.
  await page.locator(`[data-voice-note="${voice.id}"]`).getByRole("button", { name: /^Play / }).click();
  const src = await page.locator("[data-voice-player]").getAttribute("src");
  assert.match(src, /\/storage\/v1\/object\/sign\/voice-notes\//);
  assert.equal((await fetch(src)).status, 200);

  // Another user: neither the object nor a signed address.
  const other = await signUpFresh(browser, serve, backend);
  try {
    assert.notEqual((await objectAs(path, await tokenOf(other.email))).status, 200);
    await assert.rejects(ipc(other.page, "plugin:voiceNotes|playbackUrl", { id: voice.id }), /Voice note not found/);
  } finally {
    await other.context.close();
  }
});

test("a recording made offline stays on the device and Sync uploads it", async () => {
  const { page, email, noteId } = await noteOpen();
  await ipc(page, "plugin:sync|setOnline", { online: false });
  const dialog = await record(page);
  await dialog.getByRole("button", { name: "Upload & Transcribe" }).click();
  await toast(page, "Voice note saved").waitFor();
  await dialog.waitFor({ state: "hidden" });

  const waiting = (await ipc(page, "plugin:voiceNotes|state")).list.find((v) => v.note_id === noteId);
  assert.equal(waiting.status, "uploading");
  assert.equal(waiting.synced, false);
  const path = `${waiting.user_id}/${waiting.id}.webm`;
  const token = await tokenOf(email);
  assert.notEqual((await objectAs(path, token)).status, 200);
  await assert.rejects(ipc(page, "plugin:voiceNotes|playbackUrl", { id: waiting.id }), /Recording not uploaded yet/);

  await ipc(page, "plugin:sync|setOnline", { online: true });
  await ipc(page, "plugin:sync|synchronize");
  const done = await eventually(async () => {
    const v = (await ipc(page, "plugin:voiceNotes|state")).list.find((x) => x.id === waiting.id);
    return v?.status === "completed" && v.synced ? v : null;
  }, "the voice note completed");
  assert.ok(done.transcription.length > 0);
  assert.equal((await objectAs(path, token)).status, 200);
  assert.equal(await backend.sql(`SELECT status FROM public.voice_notes WHERE id = '${waiting.id}'`), "completed");

  // The transcript that arrived at Sync is in the note, once; a second Sync adds nothing.
  const heading = "## Transcription de la note vocale";
  const noteText = async () => (await ipc(page, "plugin:notes|refreshNote", { id: noteId })).content;
  const once = (text) => text.split(heading).length - 1;
  const synced = await noteText();
  assert.ok(synced.startsWith("Ordre du jour"));
  assert.equal(once(synced), 1);
  assert.ok(synced.endsWith(done.transcription));
  await ipc(page, "plugin:sync|synchronize");
  assert.equal(once(await noteText()), 1);
});

test("discarding a recording closes the recorder without any upload or record", async () => {
  const { page } = await noteOpen();
  const dialog = await record(page);
  await dialog.getByRole("button", { name: "Discard" }).click();
  await dialog.waitFor({ state: "hidden" });
  assert.deepEqual((await ipc(page, "plugin:voiceNotes|state")).list, []);
});
