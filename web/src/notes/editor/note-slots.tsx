// The places the editor keeps for the voice recorder, the share dialog and the comment thread;
// those widgets come with their own work and plug in here.
import type { ReactNode } from "react";

import { Dialog, DialogContent } from "@/ui/dialog";

/** What the voice recorder reports when it is done. */
export type VoiceNoteComplete = (voiceNoteId: string, transcript: string | null, summary: string | null) => void;

/** The recorder, given the note id and the completion callback. */
export type VoiceRecorderSlot = (noteId: string, onComplete: VoiceNoteComplete) => ReactNode;

export function VoiceNoteDialog({ open, onOpenChange, noteId, onComplete, recorder }: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  noteId: string;
  onComplete: VoiceNoteComplete;
  recorder?: VoiceRecorderSlot;
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title="Enregistrer une note vocale">
        <div data-voice-recorder={noteId}>{recorder?.(noteId, onComplete)}</div>
      </DialogContent>
    </Dialog>
  );
}

export function ShareSlot({ open, onOpenChange, noteId, title }: { open: boolean; onOpenChange: (open: boolean) => void; noteId: string; title: string }) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title={title || "Note sans titre"} hideHeader>
        <div data-share-dialog={noteId} data-resource-type="note" />
      </DialogContent>
    </Dialog>
  );
}

export function CommentThreadSlot({ noteId }: { noteId: string }) {
  return <section data-comment-thread={noteId} data-resource-type="note" aria-label="Commentaires" className="border-t pt-3" />;
}
