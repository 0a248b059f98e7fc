// One note in the list: title, date, preview, folders, tags, size, sync state, and its actions.
import { Edit, FolderInput, Trash2 } from "lucide-react";
import { memo, useState } from "react";

import { toast } from "@/ui/toaster";

import { LinkedFolderBadges, LinkedTagBadges } from "../../planning/tasks/task-badges";
import { formatShortDate } from "../../planning/tasks/task-presentation";
import { FolderSelectorDialog } from "../folders/folder-selector-dialog";
import { useFolderStore } from "../use-folder-store";
import type { Note } from "../use-note-store";
import { useTagStore } from "../use-tag-store";
import { DeleteNoteDialog } from "./delete-note-dialog";
import { previewText } from "./note-list";

const actionClass = "p-1.5 hover:bg-accent lg:opacity-0 lg:group-hover:opacity-100 focus:opacity-100";

export const NoteCard = memo(function NoteCard({ note, onOpen }: { note: Note; onOpen: (id: string) => void }) {
  const [open, setOpen] = useState<null | "folders" | "delete">(null);
  const folderIds = useFolderStore((s) => s.noteFolders[note.id]);
  const tagIds = useTagStore((s) => s.noteTags[note.id]);
  const content = note.content ?? "";
  const title = note.title || "Note sans titre";
  const preview = content ? previewText(content) : "";
  const act = (what: "folders" | "delete" | "edit") => (e: React.MouseEvent) => {
    e.stopPropagation();
    if (what === "edit") onOpen(note.id);
    else setOpen(what);
  };

  return (
    <article data-note-card={title} onClick={() => onOpen(note.id)}
      className="group flex h-full cursor-pointer flex-col gap-2 border bg-card p-4 transition-shadow hover:shadow-md">
      <div className="flex items-start justify-between gap-2">
        <div className="min-w-0">
          <h3 className="font-semibold [overflow-wrap:anywhere]">{title}</h3>
          <p className="text-xs text-muted-foreground">{formatShortDate(note.updated_at)}</p>
        </div>
        <div className="flex shrink-0 items-center">
          <button type="button" aria-label="Organiser" title="Organiser" className={actionClass} onClick={act("folders")}>
            <FolderInput className="h-4 w-4" aria-hidden="true" />
          </button>
          <button type="button" aria-label="Modifier" title="Modifier" className={actionClass} onClick={act("edit")}>
            <Edit className="h-4 w-4" aria-hidden="true" />
          </button>
          <button type="button" aria-label="Supprimer" title="Supprimer" className={`${actionClass} text-red-600`} onClick={act("delete")}>
            <Trash2 className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
      </div>
      {preview ? <p className="line-clamp-3 text-sm text-muted-foreground">{preview}</p> : null}
      <div className="flex flex-wrap items-center gap-1">
        <LinkedFolderBadges ids={folderIds} limit={3} withIcon />
      </div>
      <div className="flex flex-wrap items-center gap-1">
        <LinkedTagBadges ids={tagIds} limit={3} />
      </div>
      <div className="mt-auto flex items-center justify-between text-xs text-muted-foreground">
        <span>{`${content.length} caractères`}</span>
        {!note.synced ? <span className="px-2 py-0.5 text-orange-700">Non synchronisé</span> : null}
      </div>
      {/* Dialogs render in portals, but their events still bubble through this card. */}
      <div onClick={(e) => e.stopPropagation()} className="contents">
        <FolderSelectorDialog open={open === "folders"} onOpenChange={(o) => !o && setOpen(null)} entityId={note.id} entityType="note"
          onComplete={() => toast.success("Dossiers mis à jour")} />
        <DeleteNoteDialog noteId={note.id} open={open === "delete"} onOpenChange={(o) => !o && setOpen(null)} />
      </div>
    </article>
  );
});
