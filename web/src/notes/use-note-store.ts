// useNoteStore: the notes store of the core: its loading and error flags mirrored, its records
// asked for by window (queryNotes) or by id (getNotes). Operations are plugin:notes|* calls.
import { invoke, type InvokeOptions } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";
import type { WindowAnswer } from "@/store/window-query";

export interface Note {
  id: string;
  user_id: string;
  title: string;
  content: string;
  content_blocks?: unknown;
  content_format: string;
  template_type?: string;
  tags?: string[];
  version: number;
  synced: boolean;
  created_at: string;
  updated_at: string;
  deleted_at?: string;
  [field: string]: unknown;
}

/** A window of the signed-in user's live notes (plugin:notes|queryNotes). */
export interface NoteQuery {
  /** Each word is a word prefix of the title or the content, accents and case ignored. */
  search?: string;
  /** date: last edited first (the default). */
  sort?: "date" | "title";
  folderId?: string;
  offset?: number;
  limit?: number;
}

const mirror = createMirror<Note>("notes", { list: false });

export const noteOperations = {
  fetchNotes: () => invoke<null>("plugin:notes|fetchNotes"),
  queryNotes: (query: NoteQuery) => invoke<WindowAnswer<Note>>("plugin:notes|queryNotes", { query: { ...query } }),
  /** The live notes among `ids` (unknown and deleted ones left out). */
  getNotes: (ids: string[]) => invoke<Note[]>("plugin:notes|getNotes", { ids }),
  addNote: (note: Partial<Note>, folderId?: string, wait = false, options?: InvokeOptions) =>
    invoke<string>("plugin:notes|addNote", { note, folderId, wait }, options),
  updateNote: (id: string, changes: Partial<Note>, wait = false, options?: InvokeOptions) =>
    invoke<null>("plugin:notes|updateNote", { id, changes, wait }, options),
  deleteNote: (id: string) => invoke<null>("plugin:notes|deleteNote", { id }),
  refreshNote: (id: string) => invoke<Note | null>("plugin:notes|refreshNote", { id }),
  syncNotes: () => invoke<null>("plugin:notes|syncNotes"),
};

/** The store's flags (loading, error); records come through useStoreWindow and useStoreRecords. */
export function useNoteStore<S>(select: (state: Omit<StoreState<Note>, "list">) => S): S {
  return useMirror(mirror, (s) => select(s));
}
