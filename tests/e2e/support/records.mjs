// The signed-in user's tasks and notes as the core answers them to a page: pages no longer get
// whole lists from plugin:<store>|state, so tests ask the same queries the pages ask.
import { ipc } from "./session.mjs";

/** Every live task matching `query` (up to the core's largest window), in the query's order. */
export async function tasksOf(page, query = {}) {
  return (await ipc(page, "plugin:tasks|queryTasks", { query: { limit: 2000, ...query } })).rows;
}

/** The live task titled `title`, or undefined. */
export async function taskNamed(page, title) {
  return (await tasksOf(page)).find((t) => t.title === title);
}

/** The live task with this id, or undefined. */
export async function taskWithId(page, id) {
  return (await ipc(page, "plugin:tasks|getTasks", { ids: [id] }))[0];
}

/** Every live note matching `query` (up to the core's largest window), in the query's order. */
export async function notesOf(page, query = {}) {
  return (await ipc(page, "plugin:notes|queryNotes", { query: { limit: 2000, ...query } })).rows;
}

/** The live note with this id, or undefined. */
export async function noteWithId(page, id) {
  return (await ipc(page, "plugin:notes|getNotes", { ids: [id] }))[0];
}
