// The notes page: the list of note cards with its folder tree, search and sort, the template
// chooser, and editor mode for one note. `?id=<note id>` in the address opens that note. The
// search, sort and folder are a query to the core, which answers the window of cards in sight.
import { Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { blockRequest, useColumns } from "@/lib/use-row-window";
import { useStoreWindow } from "@/store/window-query";
import { Button } from "@/ui/button";
import { EmptyState } from "@/ui/empty-state";
import { WindowedGrid } from "@/ui/windowed-grid";

import { NoteEditorScreen, type EditorOpening } from "../editor/note-editor";
import { FolderColumnPage } from "../folders/folder-column-page";
import { noteOperations, useNoteStore, type Note, type NoteQuery } from "../use-note-store";
import { NoteCard } from "./note-card";
import { noteQuery, type NoteSort } from "./note-list";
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

// Notes are asked for in blocks of this many, and a row of cards is first counted this tall.
const block = 48;
const rowEstimate = 200;
const noteId = (n: Note) => n.id;

function NoteGrid({ search, sort, folderId, onOpen }: { search: string; sort: NoteSort; folderId: string | null; onOpen: (id: string) => void }) {
  const loading = useNoteStore((s) => s.loading);
  const columns = useColumns();
  const base = useMemo(() => noteQuery({ search, sort, folderId }), [search, sort, folderId]);
  const [range, setRange] = useState<[number, number]>([0, block]);
  const onRange = useCallback((first: number, last: number) => setRange((old) => (old[0] === first && old[1] === last ? old : [first, last])), []);
  const query = useMemo<NoteQuery>(() => ({ ...base, ...blockRequest(range[0], range[1], block) }), [base, range]);
  const shown = useStoreWindow<Note, NoteQuery>("notes", noteOperations.queryNotes, query);
  const renderCard = useCallback((note: Note) => <NoteCard note={note} onOpen={onOpen} />, [onOpen]);

  if (!shown.ready && shown.error !== null) {
    return (
      <EmptyState title="Impossible de charger les notes" hint="Réessayez dans un instant.">
        <Button fit variant="outline" onClick={shown.retry}>Réessayer</Button>
      </EmptyState>
    );
  }
  if (!shown.ready || (loading && shown.total === 0)) {
    return (
      <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-3" aria-busy="true">
        {Array.from({ length: 6 }, (_, i) => <div key={i} className="h-40 animate-pulse bg-muted" />)}
      </div>
    );
  }
  if (shown.total === 0) {
    return search.trim() !== "" ? (
      <EmptyState title="Aucune note trouvée" hint="Essayez de modifier votre recherche." />
    ) : (
      <EmptyState title="Aucune note" hint="Commencez par créer votre première note pour capturer vos idées." />
    );
  }
  return (
    <WindowedGrid data-note-count={shown.total} aria-busy={shown.pending} total={shown.total} offset={shown.offset} rows={shown.rows} columns={columns}
      listKey={JSON.stringify(base)} estimate={rowEstimate} itemKey={noteId} renderItem={renderCard} onRange={onRange} />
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
