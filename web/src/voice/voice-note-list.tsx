// The voice notes recorded for one note, each played through a short-lived signed address the
// core asks for (the recordings' bucket is private).
import { Play } from "lucide-react";
import { useEffect, useState } from "react";

import { listen, messageOf } from "@/lib/bridge";
import { toast } from "@/ui/toaster";

import { voiceNotes, type VoiceNote } from "./voice-bridge";

export function VoiceNoteList({ noteId }: { noteId: string }) {
  const [list, setList] = useState<VoiceNote[]>([]);
  const [playing, setPlaying] = useState<{ id: string; url: string } | null>(null);

  useEffect(() => {
    let live = true;
    const load = () =>
      voiceNotes.state().then(
        (s) => live && setList(s.list.filter((v) => v.note_id === noteId)),
        () => undefined,
      );
    void load();
    // Any change of the store is a reason to read this note's list again.
    const stop = listen("store:voiceNotes", () => void load());
    return () => {
      live = false;
      void stop.then((off) => off());
    };
  }, [noteId]);

  if (list.length === 0) return null;
  const play = async (id: string) => {
    try {
      const { url } = await voiceNotes.playbackUrl(id);
      setPlaying({ id, url });
    } catch (error) {
      toast.error("Playback failed", { description: messageOf(error) });
    }
  };
  return (
    <section data-voice-notes aria-label="Voice notes" className="space-y-2 border-t pt-3">
      <h3 className="text-sm font-semibold">Voice notes</h3>
      <ul className="space-y-2">
        {list.map((v) => (
          <li key={v.id} data-voice-note={v.id} className="space-y-1 text-sm">
            <div className="flex items-center gap-2">
              <button type="button" aria-label={`Play ${v.title}`} className="p-1 hover:bg-accent" onClick={() => void play(v.id)}>
                <Play className="h-4 w-4" />
              </button>
              <span className="flex-1 truncate">{v.title}</span>
              <span className="text-xs text-muted-foreground">{v.status}</span>
            </div>
            {playing?.id === v.id ? <audio data-voice-player controls autoPlay src={playing.url} className="w-full" /> : null}
          </li>
        ))}
      </ul>
    </section>
  );
}
