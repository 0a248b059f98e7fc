// Saving the note of the editor screen: the automatic save 1000 ms after the last change, the
// immediate save of "Enregistrer", and the flushes that keep the last keystrokes.
//
// One save runs at a time. A change made while a save runs is saved after it, and the pending
// edits are written when the user leaves the editor or the page goes away (pagehide, hidden tab):
// the core writes locally first, so a call that reached it is kept even if the page is gone.
// A new note's id is adopted only once its local write succeeded; until then every attempt
// reuses the same id, so a write that landed but whose answer was lost cannot make a second note.
import { useCallback, useEffect, useRef, useState } from "react";

import { BridgeError, type InvokeOptions } from "@/lib/bridge";
import { uuidV4 } from "@/lib/uuid";

import { noteOperations } from "../use-note-store";
import { tagOperations } from "../use-tag-store";

export const autoSaveDelay = 1000;

export interface NoteSnapshot {
  title: string;
  templateId: string | null;
  tagIds: string[];
  content: string;
  /** The editor document, or null while there is none (a new note the editor has not reported yet). */
  blocks: unknown[] | null;
}

export interface NoteSaverOptions {
  /** The note's id when it exists already. */
  noteId: string | null;
  /** The folder chosen in the list: a new note is placed in it. */
  folderId: string | null;
  /** True when there is something to save: a title, content or blocks (cheap: asked at every change). */
  hasSomething: () => boolean;
  /** What to save now (reads the editor's document). */
  snapshot: () => NoteSnapshot;
  /** Brings in input not reported yet (called before a flush); may call `changed` synchronously. */
  settle?: () => void;
}

type Outcome = "saved" | "failed" | "skipped";

const remoteOnly = (error: unknown) => error instanceof BridgeError && error.code === "remote_failed";

export function useNoteSaver({ noteId: openedId, folderId, hasSomething, snapshot, settle }: NoteSaverOptions) {
  const [noteId, setNoteId] = useState<string | null>(openedId);
  const [saving, setSaving] = useState(false);
  const [lastSaved, setLastSaved] = useState<Date | null>(null);

  const idRef = useRef<string | null>(openedId);
  const pendingId = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const running = useRef<Promise<Outcome> | null>(null);
  const rerun = useRef(false);
  // Changes are counted; a save covers the changes counted when it read the note.
  const changes = useRef(0);
  const saved = useRef(0);
  const latest = useRef({ hasSomething, snapshot, folderId, settle });
  latest.current = { hasSomething, snapshot, folderId, settle };

  const clearTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const dirty = () => changes.current !== saved.current && latest.current.hasSomething();

  const write = useCallback(async (s: NoteSnapshot, wait: boolean, options?: InvokeOptions) => {
    const fields = { title: s.title, content_format: "blocks", content: s.content, ...(s.blocks ? { content_blocks: s.blocks } : {}) };
    let id = idRef.current;
    if (id) {
      await noteOperations.updateNote(id, fields, wait, options);
    } else {
      id = pendingId.current ??= uuidV4();
      const adopt = (newId: string) => {
        idRef.current = newId;
        setNoteId(newId);
      };
      try {
        await noteOperations.addNote(
          { ...fields, id, title: s.title || "Note sans titre", tags: [], ...(s.templateId ? { template_type: s.templateId } : {}) },
          latest.current.folderId ?? undefined,
          wait,
          options,
        );
      } catch (error) {
        // The backend refused, but the note is written here and queued: it exists.
        if (remoteOnly(error)) adopt(id);
        throw error;
      }
      adopt(id);
    }
    await tagOperations.setNoteTags(id, s.tagIds);
  }, []);

  const run = useCallback(
    async (wait: boolean): Promise<{ outcome: Outcome; error?: unknown }> => {
      clearTimer();
      if (!latest.current.hasSomething()) return { outcome: "skipped" };
      const counted = changes.current;
      const s = latest.current.snapshot();
      setSaving(true);
      let error: unknown;
      const attempt = write(s, wait).then(
        () => "saved" as const,
        (e: unknown) => {
          error = e;
          return "failed" as const;
        },
      );
      running.current = attempt;
      const outcome = await attempt;
      running.current = null;
      if (outcome === "saved") {
        saved.current = Math.max(saved.current, counted);
        setLastSaved(new Date());
      }
      setSaving(false);
      // A change made during this save, whose wait ended meanwhile, is saved now.
      if (rerun.current) {
        rerun.current = false;
        if (dirty()) void run(false);
      }
      return { outcome, error };
    },
    [write],
  );

  const autoSave = useCallback(() => {
    timer.current = null;
    if (running.current) rerun.current = true;
    else void run(false);
  }, [run]);

  /** To be called after every change of the title, the document, the tags or the template. */
  const changed = useCallback(() => {
    changes.current += 1;
    clearTimer();
    if (!latest.current.hasSomething()) return;
    timer.current = setTimeout(autoSave, autoSaveDelay);
  }, [autoSave]);

  /** The immediate save: after the running one, if any; waits for the backend. */
  const saveNow = useCallback(async () => {
    latest.current.settle?.();
    clearTimer();
    if (running.current) await running.current;
    return run(true);
  }, [run]);

  /** Writes the pending edits and resolves once they are written (leaving the editor). */
  const flush = useCallback(async () => {
    latest.current.settle?.();
    clearTimer();
    if (running.current) await running.current;
    if (dirty()) await run(false);
  }, [run]);

  // The page is going away: the pending edits are sent at once, even while a save runs, in a call
  // that outlives the page. The core applies calls in the order they arrive.
  useEffect(() => {
    const now = () => {
      latest.current.settle?.();
      if (!dirty()) return;
      clearTimer();
      const counted = changes.current;
      void write(latest.current.snapshot(), false, { keepalive: true }).then(
        () => {
          saved.current = Math.max(saved.current, counted);
        },
        () => undefined,
      );
    };
    const onVisibility = () => {
      if (document.visibilityState === "hidden") now();
    };
    window.addEventListener("pagehide", now);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("pagehide", now);
      document.removeEventListener("visibilitychange", onVisibility);
      // The screen goes away with edits not yet written (another note, list mode): write them.
      if (timer.current !== null || rerun.current) now();
      clearTimer();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [write]);

  return { noteId, saving, lastSaved, setLastSaved, changed, saveNow, flush };
}
