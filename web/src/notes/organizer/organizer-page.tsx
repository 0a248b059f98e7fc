// The notes page until its editor exists: the folder tree beside the list of
// records, each with its tags and folders.
import { FolderInput } from "lucide-react";
import { useMemo, useState } from "react";

import { PlaceholderPage } from "@/frame/layout/placeholder-page";
import { useFolderStore } from "@/store/use-folder-store";
import { useNoteStore } from "@/store/use-note-store";
import { tagOperations, useTagStore } from "@/store/use-tag-store";
import { useTaskStore } from "@/store/use-task-store";
import { toast } from "@/ui/toaster";

import { ExtractTasksButton } from "../ai/extract-tasks-button";
import { FolderSelectorDialog } from "../folders/folder-selector-dialog";
import { FolderTree, type EntityType } from "../folders/folder-tree";
import { TagInput } from "../tags/tag-input";

interface Row {
  id: string;
  title: string;
}

const maxTags = 10;

function RecordRow({ row, entityType }: { row: Row; entityType: EntityType }) {
  const links = useTagStore((s) => (entityType === "note" ? s.noteTags : s.taskTags));
  const [choosingFolders, setChoosingFolders] = useState(false);
  const selected = links[row.id] ?? [];
  const setTags = (ids: string[]) => {
    const set = entityType === "note" ? tagOperations.setNoteTags : tagOperations.setTaskTags;
    set(row.id, ids).catch((error: unknown) => toast.error(error instanceof Error ? error.message : String(error)));
  };
  return (
    <li data-record={row.title} className="space-y-2 border p-3">
      <div className="flex items-center justify-between gap-2">
        <span className="font-medium">{row.title}</span>
        <div className="flex items-center gap-1">
          {entityType === "note" ? <ExtractTasksButton noteId={row.id} /> : null}
          <button type="button" aria-label={`Dossiers de ${row.title}`} onClick={() => setChoosingFolders(true)} className="p-1 hover:bg-accent">
            <FolderInput className="h-4 w-4" />
          </button>
        </div>
      </div>
      <TagInput selectedTagIds={selected} onChange={setTags} maxTags={maxTags} />
      <FolderSelectorDialog open={choosingFolders} onOpenChange={setChoosingFolders} entityId={row.id} entityType={entityType} />
    </li>
  );
}

export function OrganizerPage({ entityType }: { entityType: EntityType }) {
  const notes = useNoteStore((s) => s.notes);
  const tasks = useTaskStore((s) => s.tasks);
  const links = useFolderStore((s) => (entityType === "note" ? s.noteFolders : s.taskFolders));
  const [folderId, setFolderId] = useState<string | null>(null);

  const rows: Row[] = useMemo(() => {
    const all = entityType === "note" ? notes.map((n) => ({ id: n.id, title: n.title, deleted: n.deleted_at })) : tasks.map((t) => ({ id: t.id, title: t.title, deleted: t.deleted_at }));
    return all.filter((r) => !r.deleted && (folderId === null || (links[r.id] ?? []).includes(folderId)));
  }, [entityType, notes, tasks, links, folderId]);

  return (
    <PlaceholderPage title={entityType === "note" ? "Notes" : "Tasks"}>
      <div className="grid gap-6 md:grid-cols-[16rem_1fr]">
        <FolderTree entityType={entityType} selectedFolderId={folderId} onSelectFolder={setFolderId} />
        {rows.length === 0 ? (
          <p className="border border-dashed p-12 text-center text-muted-foreground">{entityType === "note" ? "Aucune note" : "Aucune tâche"}</p>
        ) : (
          <ul className="space-y-2">
            {rows.map((row) => (
              <RecordRow key={row.id} row={row} entityType={entityType} />
            ))}
          </ul>
        )}
      </div>
    </PlaceholderPage>
  );
}
