// useNoteStore: the notes store of the core, mirrored. Operations are plugin:notes|* calls.
import { invoke, type InvokeOptions } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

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

const mirror = createMirror<Note>("notes");

export const noteOperations = {
  fetchNotes: () => invoke<null>("plugin:notes|fetchNotes"),
  addNote: (note: Partial<Note>, folderId?: string, wait = false, options?: InvokeOptions) =>
    invoke<string>("plugin:notes|addNote", { note, folderId, wait }, options),
  updateNote: (id: string, changes: Partial<Note>, wait = false, options?: InvokeOptions) =>
    invoke<null>("plugin:notes|updateNote", { id, changes, wait }, options),
  deleteNote: (id: string) => invoke<null>("plugin:notes|deleteNote", { id }),
  refreshNote: (id: string) => invoke<Note | null>("plugin:notes|refreshNote", { id }),
  syncNotes: () => invoke<null>("plugin:notes|syncNotes"),
};

export function useNoteStore<S>(select: (state: StoreState<Note> & { notes: Note[] }) => S): S {
  return useMirror(mirror, (s) => select({ ...s, notes: s.list }));
}
