// The places the editor keeps for the voice recorder, the share dialog and the comment thread;
// those widgets come with their own work and plug in here.
import type { ReactNode } from "react";

import { CommentThread } from "@/sharing/comment-thread";
import { ShareDialog } from "@/sharing/share-dialog";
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
  return <ShareDialog open={open} onOpenChange={onOpenChange} resourceType="note" resourceId={noteId} resourceTitle={title || "Note sans titre"} />;
}

export function CommentThreadSlot({ noteId }: { noteId: string }) {
  return <CommentThread resourceType="note" resourceId={noteId} />;
}
