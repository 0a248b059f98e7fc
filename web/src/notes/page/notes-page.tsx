// The notes page: the list of note cards with its folder tree, search and sort, the template
// chooser, and editor mode for one note. `?id=<note id>` in the address opens that note.
import { Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { Button } from "@/ui/button";
import { EmptyState } from "@/ui/empty-state";

import { NoteEditorScreen, type EditorOpening } from "../editor/note-editor";
import { FolderColumnPage } from "../folders/folder-column-page";
import { useFolderStore } from "../use-folder-store";
import { noteOperations, useNoteStore } from "../use-note-store";
import { NoteCard } from "./note-card";
import { visibleNotes, type NoteSort } from "./note-list";
import { TemplateChooser } from "./template-chooser";

const selectClass = "h-9 border border-input bg-background px-2 text-sm";

function openingFromAddress(): EditorOpening | null {
  const id = new URLSearchParams(window.location.search).get("id");
  return id ? { kind: "note", id } : null;
}

/** Keeps the open note in the address, so that a reload or a shared link opens it again. */
function showInAddress(id: string | null) {
  const url = new URL(window.location.href);
  if (id) url.searchParams.set("id", id);
  else url.searchParams.delete("id");
  if (url.href !== window.location.href) window.history.replaceState(window.history.state, "", url);
}

function NoteGrid({ search, sort, folderId, onOpen }: { search: string; sort: NoteSort; folderId: string | null; onOpen: (id: string) => void }) {
  const notes = useNoteStore((s) => s.notes);
  const loading = useNoteStore((s) => s.loading);
  const noteFolders = useFolderStore((s) => s.noteFolders);
  const folderNoteIds = useMemo(
    () => (folderId ? new Set(Object.entries(noteFolders).filter(([, ids]) => ids.includes(folderId)).map(([id]) => id)) : null),
    [folderId, noteFolders],
  );
  const shown = useMemo(() => visibleNotes(notes, { search, sort, folderNoteIds }), [notes, search, sort, folderNoteIds]);

  if (loading) {
    return (
      <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-3" aria-busy="true">
        {Array.from({ length: 6 }, (_, i) => <div key={i} className="h-40 animate-pulse bg-muted" />)}
      </div>
    );
  }
  if (shown.length === 0) {
    return search.trim() !== "" ? (
      <EmptyState title="Aucune note trouvée" hint="Essayez de modifier votre recherche." />
    ) : (
      <EmptyState title="Aucune note" hint="Commencez par créer votre première note pour capturer vos idées." />
    );
  }
  return (
    <div data-note-count={shown.length} className="grid gap-4 md:grid-cols-2 lg:grid-cols-3">
      {shown.map((note) => <NoteCard key={note.id} note={note} onOpen={onOpen} />)}
    </div>
  );
}

export function NotesPage() {
  const [opening, setOpening] = useState<EditorOpening | null>(openingFromAddress);
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<NoteSort>("date");
  const [folderId, setFolderId] = useState<string | null>(null);
  const [choosing, setChoosing] = useState(false);

  // When the page opens (in either mode) and every time list mode comes back.
  const listMode = opening === null;
  const firstRun = useRef(true);
  useEffect(() => {
    if (firstRun.current || listMode) void noteOperations.fetchNotes().catch(() => undefined);
    firstRun.current = false;
  }, [listMode]);

  const open = useCallback((id: string) => {
    showInAddress(id);
    setOpening({ kind: "note", id });
  }, []);
  const back = useCallback(() => {
    showInAddress(null);
    setOpening(null);
  }, []);

  if (opening) {
    const key = opening.kind === "note" ? opening.id : `template:${opening.template.id}`;
    return <NoteEditorScreen key={key} opening={opening} folderId={folderId} onBack={back} onNoteId={showInAddress} />;
  }

  return (
    <FolderColumnPage entityType="note" folderId={folderId} onSelectFolder={setFolderId} heading="Mes Notes"
      subheading="Capturez vos idées et organisez votre pensée" actions={
        <Button fit onClick={() => setChoosing(true)}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          Nouvelle note
        </Button>
      }>
        <div className="flex flex-wrap gap-2">
          <input type="search" aria-label="Rechercher une note..." placeholder="Rechercher une note..." value={search} onChange={(e) => setSearch(e.target.value)}
            className="h-9 min-w-0 flex-1 border border-input bg-background px-3 text-sm" />
          <select aria-label="Trier par" className={selectClass} value={sort} onChange={(e) => setSort(e.target.value as NoteSort)}>
            <option value="date">Date (récent)</option>
            <option value="title">Titre (A-Z)</option>
          </select>
        </div>
        <NoteGrid search={search} sort={sort} folderId={folderId} onOpen={open} />
      <TemplateChooser open={choosing} onOpenChange={setChoosing} onChoose={(template) => setOpening({ kind: "template", template })} />
    </FolderColumnPage>
  );
}
