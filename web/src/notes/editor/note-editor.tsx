// Editor mode: one note full height, with its title, save state, block editor, tags, AI commands,
// voice notes, sharing and comments.
import { ArrowLeft, FolderInput, Loader2, MessageSquare, Mic, Save, Share2, Tag } from "lucide-react";
import { lazy, Suspense, useEffect, useRef, useState } from "react";

import { useTheme } from "@/frame/theme-provider";
import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

import type { GeneratedTask } from "../../planning/task-ai/task-ai-bridge";
import { TaskPreviewDialog } from "../../planning/task-ai/task-preview-dialog";
import { noteAi, toastNoteAiFailure, type NoteCommandId } from "../ai/note-ai-bridge";
import { FolderSelectorDialog } from "../folders/folder-selector-dialog";
import { storedBlocks } from "../page/note-list";
import type { NoteTemplate } from "../page/note-templates-bridge";
import { TagInput } from "../tags/tag-input";
import { noteOperations } from "../use-note-store";
import { tagOperations } from "../use-tag-store";
import { AiMenu } from "./ai-menu";
import type { BlockEditorHandle } from "./block-editor";
import { SaveStateBadge } from "./save-state-badge";
import { SharedResourceView } from "@/sharing/shared-resource-view";
import { shareOperations, type SharedResource } from "@/sharing/use-sharing-store";
import { CommentThreadSlot, ShareSlot, VoiceNoteDialog, type VoiceNoteComplete } from "./note-slots";
import { useNoteSaver } from "./use-note-saver";
import { VoiceNoteList } from "../../voice/voice-note-list";
import { VoiceRecorder } from "../../voice/voice-recorder";

// The editor kit is large: the list never waits for it. A screen opening a note starts loading it
// at once, so that it arrives while the note is read rather than after. The editor is drawn once
// its typeface is there too (waiting no more than typefaceWait ms for it).
const typefaceWait = 1000;
const loadBlockEditor = () =>
  import("./block-editor").then(async (kit) => {
    await Promise.race([kit.typefaceReady, new Promise((resolve) => setTimeout(resolve, typefaceWait))]);
    return kit;
  });
const BlockEditor = lazy(loadBlockEditor);

export type EditorOpening = { kind: "note"; id: string } | { kind: "template"; template: NoteTemplate };

interface LoadedNote {
  noteId: string | null;
  title: string;
  content: string;
  blocks: unknown[] | null;
  templateId: string | null;
  tagIds: string[];
  updatedAt: string | null;
}

const toolClass = "inline-flex items-center gap-1.5 border px-3 py-1.5 text-sm hover:bg-accent disabled:opacity-50";

/** Loads what the editor opens on: a stored note (re-read from the store) or a template. */
export function NoteEditorScreen({ opening, folderId, onBack, onNoteId }: {
  opening: EditorOpening;
  folderId: string | null;
  onBack: () => void;
  onNoteId: (id: string) => void;
}) {
  const [loaded, setLoaded] = useState<LoadedNote | null>(null);
  const [shared, setShared] = useState<SharedResource | null>(null);

  useEffect(() => {
    let live = true;
    // A failed load is left to the editor's own (lazy) load, which shows it.
    loadBlockEditor().catch(() => undefined);
    if (opening.kind === "template") {
      const t = opening.template;
      setLoaded({ noteId: null, title: t.title, content: t.body, blocks: null, templateId: t.id, tagIds: [], updatedAt: null });
      return;
    }
    (async () => {
      // The tags are asked beside the note (a note that turns out not to be the user's has none).
      const tags = tagOperations.getNoteTags(opening.id).catch(() => [] as string[]);
      const note = await noteOperations.refreshNote(opening.id).catch(() => null);
      if (!live) return;
      if (!note) {
        // Not one of the user's own notes: perhaps one someone shared with them.
        const other = await shareOperations.getSharedResource("note", opening.id).catch(() => null);
        if (!live) return;
        if (other && other.permission !== "owner") setShared(other);
        else onBack();
        return;
      }
      const tagIds = await tags;
      if (!live) return;
      setLoaded({
        noteId: note.id,
        title: note.title ?? "",
        content: note.content ?? "",
        blocks: storedBlocks(note.content_blocks),
        templateId: note.template_type ?? null,
        tagIds,
        updatedAt: note.updated_at ?? null,
      });
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opening]);

  if (shared) return <SharedResourceView resourceType="note" shared={shared} onBack={onBack} />;
  if (!loaded) {
    return (
      <div className="flex h-64 items-center justify-center" aria-busy="true">
        <Loader2 className="h-6 w-6 animate-spin text-muted-foreground" aria-hidden="true" />
      </div>
    );
  }
  return <NoteEditor loaded={loaded} folderId={folderId} onBack={onBack} onNoteId={onNoteId} />;
}

function NoteEditor({ loaded, folderId, onBack, onNoteId }: { loaded: LoadedNote; folderId: string | null; onBack: () => void; onNoteId: (id: string) => void }) {
  const { resolvedTheme } = useTheme();
  const editor = useRef<BlockEditorHandle>(null);
  const [title, setTitle] = useState(loaded.title);
  const [tagIds, setTagIds] = useState(loaded.tagIds);
  // Read by the saver when it runs, so they are kept beside the state that draws them.
  const titleRef = useRef(loaded.title);
  const tagsRef = useRef(loaded.tagIds);
  const editorChanged = useRef(false);
  // The title the note had when the editor opened it; a note made here has none.
  const openTitle = loaded.noteId ? loaded.title : "";

  const [showTags, setShowTags] = useState(false);
  const [showComments, setShowComments] = useState(false);
  const [open, setOpen] = useState<null | "voice" | "share" | "folders">(null);
  const [aiBusy, setAiBusy] = useState(false);
  const [extracted, setExtracted] = useState<GeneratedTask[]>([]);
  const [reviewing, setReviewing] = useState(false);

  const { noteId, saving, lastSaved, setLastSaved, changed, saveNow, flush } = useNoteSaver({
    noteId: loaded.noteId,
    folderId,
    settle: () => editor.current?.settle(),
    hasSomething: () =>
      titleRef.current.trim() !== "" || loaded.content.trim() !== "" || editorChanged.current || (loaded.blocks?.length ?? 0) > 0,
    snapshot: () => {
      const doc = editorChanged.current ? editor.current?.read() : undefined;
      return {
        title: titleRef.current,
        templateId: loaded.templateId,
        tagIds: tagsRef.current,
        content: doc ? doc.markdown : loaded.content,
        blocks: doc ? doc.blocks : loaded.blocks,
      };
    },
  });

  useEffect(() => {
    if (loaded.updatedAt) setLastSaved(new Date(loaded.updatedAt));
    // A template's title and body are a change: a note started from one is made a second later.
    if (!loaded.noteId) changed();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    if (noteId) onNoteId(noteId);
  }, [noteId, onNoteId]);

  const onTitle = (value: string) => {
    titleRef.current = value;
    setTitle(value);
    changed();
  };
  const onTags = (ids: string[]) => {
    tagsRef.current = ids;
    setTagIds(ids);
    changed();
  };
  const onDocument = () => {
    editorChanged.current = true;
    changed();
  };

  const back = async () => {
    await flush();
    onBack();
  };

  const save = async () => {
    const { outcome } = await saveNow();
    if (outcome === "saved") toast.success("Note enregistrée");
    else if (outcome === "failed") toast.error("Erreur lors de l'enregistrement");
  };

  const markdown = () => editor.current?.read().markdown ?? loaded.content;

  const runCommand = async (command: NoteCommandId) => {
    const text = markdown();
    // An empty document exports as blank lines: there is nothing to process either.
    if (text.trim().length === 0) {
      toast.error("Aucun texte à traiter");
      return;
    }
    setAiBusy(true);
    try {
      if (command === "extract-tasks") {
        const r = await noteAi.extractTasksFromText(text, titleRef.current, openTitle);
        if (r.tasks.length === 0) {
          toast.info("Aucune tâche identifiée dans le texte");
        } else {
          setExtracted(r.tasks);
          setReviewing(true);
        }
      } else {
        const r = await noteAi.run(command, text, titleRef.current);
        if (typeof r.result !== "string") throw new Error("");
        editor.current?.appendMarkdown(r.result);
        toast.success("Commande exécutée", { description: r.fromCache ? "Résultat depuis le cache" : `${r.tokensUsed} tokens utilisés` });
      }
    } catch (error) {
      toastNoteAiFailure(error);
    } finally {
      setAiBusy(false);
    }
  };

  // Given to the voice recorder, which reports its transcript here. The core has already added it
  // to the stored note; the open document takes it too, so that its next save keeps it.
  const voiceNoteDone: VoiceNoteComplete = (_voiceNoteId, transcript) => {
    setOpen(null);
    if (transcript) editor.current?.appendMarkdown(`## Transcription de la note vocale\n\n${transcript}`);
    toast.success("Note vocale ajoutée", { description: "La transcription a été ajoutée à votre note" });
  };

  return (
    <main className="mx-auto flex min-h-full max-w-5xl flex-col gap-3 p-4 lg:p-6">
      <header className="flex items-center gap-2">
        <button type="button" title="Retour" aria-label="Retour" onClick={() => void back()} className="p-2 hover:bg-accent">
          <ArrowLeft className="h-5 w-5" aria-hidden="true" />
        </button>
        <input aria-label="Titre" placeholder="Sans titre" value={title} onChange={(e) => onTitle(e.target.value)}
          className="min-w-0 flex-1 bg-transparent text-2xl font-bold outline-none" />
        <SaveStateBadge saving={saving} lastSaved={lastSaved} />
      </header>

      <div className="flex flex-wrap items-center justify-between gap-2">
        <div className="flex flex-wrap items-center gap-2">
          <AiMenu busy={aiBusy} onRun={(c) => void runCommand(c)} />
          <button type="button" title="Note vocale" disabled={!noteId} onClick={() => setOpen("voice")} className={toolClass}>
            <Mic className="h-4 w-4" aria-hidden="true" />
          </button>
          <button type="button" title="Tags" aria-pressed={showTags} onClick={() => setShowTags((v) => !v)} className={toolClass}>
            <Tag className="h-4 w-4" aria-hidden="true" />
          </button>
          <button type="button" title="Organiser" disabled={!noteId} onClick={() => setOpen("folders")} className={toolClass}>
            <FolderInput className="h-4 w-4" aria-hidden="true" />
          </button>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <Button fit title="Enregistrer maintenant" disabled={saving} onClick={() => void save()}>
            <Save className="h-4 w-4" aria-hidden="true" />
            {saving ? "Enregistrement..." : "Enregistrer"}
          </Button>
          {noteId ? (
            <>
              <Button fit variant="outline" onClick={() => setOpen("share")}>
                <Share2 className="h-4 w-4" aria-hidden="true" />
                Partager
              </Button>
              <Button fit variant="outline" aria-pressed={showComments} onClick={() => setShowComments((v) => !v)}>
                <MessageSquare className="h-4 w-4" aria-hidden="true" />
                Commentaires
              </Button>
            </>
          ) : null}
        </div>
      </div>

      {showTags ? (
        <div data-note-tags className="border-y py-2">
          <TagInput selectedTagIds={tagIds} onChange={onTags} placeholder="Ajouter des tags..." maxTags={10} />
        </div>
      ) : null}

      <Suspense fallback={<div className="h-64 animate-pulse bg-muted" aria-busy="true" />}>
        <BlockEditor handle={editor} initialBlocks={loaded.blocks} markdown={loaded.content} theme={resolvedTheme} onChange={onDocument} />
      </Suspense>

      {showComments && noteId ? <CommentThreadSlot noteId={noteId} /> : null}

      {noteId ? (
        <>
          <VoiceNoteDialog open={open === "voice"} onOpenChange={(o) => !o && setOpen(null)} noteId={noteId} onComplete={voiceNoteDone}
            recorder={(id, done) => <VoiceRecorder noteId={id} onComplete={done} onCancel={() => setOpen(null)} />} />
          <VoiceNoteList noteId={noteId} />
          <ShareSlot open={open === "share"} onOpenChange={(o) => !o && setOpen(null)} noteId={noteId} title={title} />
        </>
      ) : null}
      {noteId ? (
        <FolderSelectorDialog open={open === "folders"} onOpenChange={(o) => !o && setOpen(null)} entityId={noteId} entityType="note"
          onComplete={() => toast.success("Dossiers mis à jour")} />
      ) : null}
      <TaskPreviewDialog tasks={extracted} open={reviewing} onOpenChange={setReviewing}
        onSaved={() => {
          toast.success("Tâches créées avec succès");
          setExtracted([]);
        }} />
    </main>
  );
}
