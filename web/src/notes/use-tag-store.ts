// useTagStore: the tag store of the core, mirrored (tags with the note and task maps).
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

export interface Tag {
  id: string;
  user_id: string;
  name: string;
  description?: string;
  color: string;
  icon?: string;
  is_favorite: boolean;
  usage_count: number;
  version: number;
  synced: boolean;
  created_at: string;
  updated_at: string;
  deleted_at?: string;
  [field: string]: unknown;
}
type TagState = StoreState<Tag> & { noteTags?: Record<string, string[]>; taskTags?: Record<string, string[]> };

// One shared empty map: selectors must see the same value until the state changes.
const noLinks: Record<string, string[]> = {};

const mirror = createMirror<Tag>("tags");

export const tagOperations = {
  fetchTags: () => invoke<null>("plugin:tags|fetchTags"),
  addTag: (tag: Partial<Tag>) => invoke<string>("plugin:tags|addTag", { tag }),
  updateTag: (id: string, changes: Partial<Tag>) => invoke<null>("plugin:tags|updateTag", { id, changes }),
  deleteTag: (id: string) => invoke<null>("plugin:tags|deleteTag", { id }),
  toggleFavorite: (id: string) => invoke<null>("plugin:tags|toggleFavorite", { id }),
  addNoteTag: (noteId: string, tagId: string) => invoke<null>("plugin:tags|addNoteTag", { noteId, tagId }),
  addTaskTag: (taskId: string, tagId: string) => invoke<null>("plugin:tags|addTaskTag", { taskId, tagId }),
  removeNoteTag: (noteId: string, tagId: string) => invoke<null>("plugin:tags|removeNoteTag", { noteId, tagId }),
  removeTaskTag: (taskId: string, tagId: string) => invoke<null>("plugin:tags|removeTaskTag", { taskId, tagId }),
  getNoteTags: (noteId: string) => invoke<string[]>("plugin:tags|getNoteTags", { noteId }),
  getTaskTags: (taskId: string) => invoke<string[]>("plugin:tags|getTaskTags", { taskId }),
  setNoteTags: (noteId: string, tagIds: string[]) => invoke<null>("plugin:tags|setNoteTags", { noteId, tagIds }),
  setTaskTags: (taskId: string, tagIds: string[]) => invoke<null>("plugin:tags|setTaskTags", { taskId, tagIds }),
  getTagById: (id: string) => invoke<Tag | null>("plugin:tags|getTagById", { id }),
  getTagByName: (name: string) => invoke<Tag | null>("plugin:tags|getTagByName", { name }),
  getOrCreateTag: (name: string, color?: string) => invoke<string>("plugin:tags|getOrCreateTag", { name, color }),
  getFavoriteTags: () => invoke<Tag[]>("plugin:tags|getFavoriteTags"),
  getPopularTags: (count?: number) => invoke<Tag[]>("plugin:tags|getPopularTags", { count }),
  searchTags: (text: string) => invoke<Tag[]>("plugin:tags|searchTags", { text }),
};

export function useTagStore<S>(
  select: (state: TagState & { tags: Tag[]; noteTags: Record<string, string[]>; taskTags: Record<string, string[]> }) => S,
): S {
  return useMirror(mirror, (s) => {
    const t = s as TagState;
    return select({ ...t, tags: t.list, noteTags: t.noteTags ?? noLinks, taskTags: t.taskTags ?? noLinks });
  });
}
