// useFolderStore: the folder store of the core, mirrored (folders with the note and task maps).
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

export interface Folder {
  id: string;
  user_id: string;
  name: string;
  description?: string;
  parent_folder_id?: string;
  color?: string;
  icon?: string;
  version: number;
  synced: boolean;
  created_at: string;
  updated_at: string;
  deleted_at?: string;
  [field: string]: unknown;
}
type FolderState = StoreState<Folder> & { noteFolders?: Record<string, string[]>; taskFolders?: Record<string, string[]> };

// One shared empty map: selectors must see the same value until the state changes.
const noLinks: Record<string, string[]> = {};

const mirror = createMirror<Folder>("folders");

export const folderOperations = {
  fetchFolders: () => invoke<null>("plugin:folders|fetchFolders"),
  addFolder: (folder: Partial<Folder>) => invoke<string>("plugin:folders|addFolder", { folder }),
  updateFolder: (id: string, changes: Partial<Folder> | { parent_folder_id: null }) =>
    invoke<null>("plugin:folders|updateFolder", { id, changes }),
  deleteFolder: (id: string) => invoke<null>("plugin:folders|deleteFolder", { id }),
  addNoteToFolder: (noteId: string, folderId: string) => invoke<null>("plugin:folders|addNoteToFolder", { noteId, folderId }),
  addTaskToFolder: (taskId: string, folderId: string) => invoke<null>("plugin:folders|addTaskToFolder", { taskId, folderId }),
  removeNoteFromFolder: (noteId: string, folderId: string) =>
    invoke<null>("plugin:folders|removeNoteFromFolder", { noteId, folderId }),
  removeTaskFromFolder: (taskId: string, folderId: string) =>
    invoke<null>("plugin:folders|removeTaskFromFolder", { taskId, folderId }),
  getNoteFolders: (noteId: string) => invoke<string[]>("plugin:folders|getNoteFolders", { noteId }),
  getTaskFolders: (taskId: string) => invoke<string[]>("plugin:folders|getTaskFolders", { taskId }),
  getRootFolders: () => invoke<Folder[]>("plugin:folders|getRootFolders"),
  getChildFolders: (id: string) => invoke<Folder[]>("plugin:folders|getChildFolders", { id }),
  getFolderById: (id: string) => invoke<Folder | null>("plugin:folders|getFolderById", { id }),
  syncFolders: () => invoke<null>("plugin:folders|syncFolders"),
};

export function useFolderStore<S>(
  select: (state: FolderState & { folders: Folder[]; noteFolders: Record<string, string[]>; taskFolders: Record<string, string[]> }) => S,
): S {
  return useMirror(mirror, (s) => {
    const f = s as FolderState;
    return select({ ...f, folders: f.list, noteFolders: f.noteFolders ?? noLinks, taskFolders: f.taskFolders ?? noLinks });
  });
}
