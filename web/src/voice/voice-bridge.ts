// Typed wrappers of the core's voice notes. The recording crosses the bridge in base64 pieces
// small enough for any bridge call; the core checks, keeps and uploads it.
import { invoke } from "@/lib/bridge";

export interface VoiceNote {
  id: string;
  note_id: string;
  title: string;
  status: string;
  duration: number;
  transcription?: string | null;
  ai_summary?: string | null;
  created_at: string;
  synced: boolean;
  [field: string]: unknown;
}

export interface SavedRecording {
  id: string;
  /** "kept": waiting on this device for the next "Sync". */
  status: "completed" | "kept";
  transcript?: string;
  summary?: string | null;
}

/** Raw bytes per piece: about 700 KB of base64, far below every bridge limit. */
const pieceBytes = 512 * 1024;

function newId(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = ((b[6] ?? 0) & 0x0f) | 0x40;
  b[8] = ((b[8] ?? 0) & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** Hands the recording to the core piece by piece; resolves to the staging id. */
export async function handOver(recording: Blob): Promise<string> {
  const stagingId = newId();
  const bytes = new Uint8Array(await recording.arrayBuffer());
  try {
    for (let at = 0, index = 0; at < bytes.length || index === 0; at += pieceBytes, index += 1) {
      await invoke("plugin:voiceNotes|stageChunk", { stagingId, index, data: toBase64(bytes.subarray(at, at + pieceBytes)) });
    }
  } catch (error) {
    void invoke("plugin:voiceNotes|discardStaging", { stagingId }).catch(() => undefined);
    throw error;
  }
  return stagingId;
}

export const voiceNotes = {
  state: () => invoke<{ list: VoiceNote[] }>("plugin:voiceNotes|state"),
  saveRecording: (args: { stagingId: string; noteId: string; mimeType: string; duration: number; title: string }) =>
    invoke<SavedRecording>("plugin:voiceNotes|saveRecording", { ...args }),
  playbackUrl: (id: string) => invoke<{ url: string; expiresIn: number }>("plugin:voiceNotes|playbackUrl", { id }),
};
