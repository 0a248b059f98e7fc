// What the list shows of the loaded notes: filtering, order, and each card's preview text. Pure
// functions of what the page already holds.
import type { Note } from "../use-note-store";

export type NoteSort = "date" | "title";

export interface NoteFilter {
  search: string;
  sort: NoteSort;
  /** The notes of the folder chosen in the tree (direct membership), or null for every note. */
  folderNoteIds: Set<string> | null;
}

export function visibleNotes(notes: Note[], { search, sort, folderNoteIds }: NoteFilter): Note[] {
  const needle = search.trim().toLowerCase();
  const shown = notes.filter(
    (n) =>
      !n.deleted_at &&
      (folderNoteIds === null || folderNoteIds.has(n.id)) &&
      (needle === "" || (n.title ?? "").toLowerCase().includes(needle) || (n.content ?? "").toLowerCase().includes(needle)),
  );
  if (sort === "title") return shown.sort((a, b) => (a.title ?? "").localeCompare(b.title ?? ""));
  return shown.sort((a, b) => Date.parse(b.updated_at) - Date.parse(a.updated_at));
}

const previewLength = 150;

/**
 * The card's preview: Markdown marks removed. Fenced code blocks are replaced before inline code
 * is unwrapped, otherwise the inline rule eats their fences and "[code]" could never appear.
 */
export function previewText(content: string): string {
  const text = content
    .replace(/#{1,6}\s/g, "")
    .replace(/\*\*(.*?)\*\*/g, "$1")
    .replace(/\*(.*?)\*/g, "$1")
    .replace(/```[\s\S]*?```/g, "[code]")
    .replace(/`(.*?)`/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\n+/g, " ")
    .trim();
  return text.length > previewLength ? `${text.slice(0, previewLength)}...` : text;
}

/** The editor document of a stored `content_blocks` (an envelope or a bare list), or null. */
export function storedBlocks(value: unknown): unknown[] | null {
  if (Array.isArray(value)) return value;
  if (typeof value === "object" && value !== null && Array.isArray((value as { blocks?: unknown }).blocks)) {
    return (value as { blocks: unknown[] }).blocks;
  }
  return null;
}
