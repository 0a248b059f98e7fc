// The folder tree as the widgets draw it: live folders by parent, and the move rule.
import type { Folder } from "../use-folder-store";

export function liveFolders(folders: Folder[]): Folder[] {
  return folders.filter((folder) => !folder.deleted_at);
}

/** Live folders by parent id ("" for the top level), each list in the store's order. */
export function childrenByParent(folders: Folder[]): Map<string, Folder[]> {
  const byParent = new Map<string, Folder[]>();
  for (const folder of liveFolders(folders)) {
    const key = folder.parent_folder_id ?? "";
    const list = byParent.get(key) ?? [];
    list.push(folder);
    byParent.set(key, list);
  }
  return byParent;
}

/**
 * Whether `target` is `dragged` or lies below it: walks up from the target through the parents,
 * stopping when a folder repeats (a damaged chain must not loop forever).
 */
export function isInSubtree(folders: Folder[], dragged: string, target: string): boolean {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const seen = new Set<string>();
  let current: string | undefined = target;
  while (current && !seen.has(current)) {
    if (current === dragged) return true;
    seen.add(current);
    current = byId.get(current)?.parent_folder_id;
  }
  return false;
}
