// What the notes list asks the core for (search, order, folder), and each card's preview text.
import type { NoteQuery } from "../use-note-store";

export type NoteSort = "date" | "title";

export interface NoteFilter {
  search: string;
  sort: NoteSort;
  /** The folder chosen in the tree (its notes directly), or null for every note. */
  folderId: string | null;
}

/** The query of a filter, without its window (offset, limit). */
export function noteQuery({ search, sort, folderId }: NoteFilter): NoteQuery {
  const query: NoteQuery = { sort };
  const words = search.trim();
  if (words) query.search = words;
  if (folderId) query.folderId = folderId;
  return query;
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
