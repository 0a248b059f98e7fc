// The voice recorder of the note editor: record with a live waveform, volume and timer, pause,
// resume, stop, listen, then hand the recording to the core (upload, transcription, analysis)
// or discard it. A recording the core could not send yet is kept by the core until "Sync".
import { Mic, Pause, Play, Square, Trash2, Upload } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { messageOf } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

import { formatTimer, useAudioCapture, volumeOf } from "./use-audio-capture";
import { handOver, voiceNotes } from "./voice-bridge";

export interface VoiceRecorderProps {
  noteId: string;
  onComplete: (voiceNoteId: string, transcript: string | null, summary: string | null) => void;
  onCancel: () => void;
}

type Phase = "idle" | "recording" | "paused" | "stopped";

/** The recording's length as a media player reports it; encoders that write no length give the timer's. */
function durationOf(recording: Blob, fallback: number): Promise<number> {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(recording);
    const audio = new Audio();
    const done = (value: number) => {
      URL.revokeObjectURL(url);
      resolve(Number.isFinite(value) && value > 0 ? value : fallback);
    };
    audio.preload = "metadata";
    audio.onloadedmetadata = () => done(audio.duration);
    audio.onerror = () => done(fallback);
    audio.src = url;
  });
}

export function VoiceRecorder({ noteId, onComplete, onCancel }: VoiceRecorderProps) {
  const { capture, start, stop } = useAudioCapture();
  const [phase, setPhase] = useState<Phase>("idle");
  const [seconds, setSeconds] = useState(0);
  const [volume, setVolume] = useState(0);
  const [recording, setRecording] = useState<Blob | null>(null);
  const [busy, setBusy] = useState<null | "uploading" | "transcribing">(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const previewUrl = useRef<string | null>(null);
  const [preview, setPreview] = useState<string | null>(null);

  // The timer counts while recording, not while paused.
  useEffect(() => {
    if (phase !== "recording") return;
    const id = window.setInterval(() => setSeconds((s) => s + 1), 1000);
    return () => window.clearInterval(id);
  }, [phase]);

  // The volume is read every 100 ms while the microphone is open, paused or not.
  useEffect(() => {
    if (phase !== "recording" && phase !== "paused") return;
    const id = window.setInterval(() => {
      const c = capture.current;
      if (!c) return;
      c.analyser.getByteFrequencyData(c.spectrum);
      setVolume(volumeOf(c.spectrum));
    }, 100);
    return () => window.clearInterval(id);
  }, [phase, capture]);

  // The waveform is redrawn at every display frame while recording.
  useEffect(() => {
    if (phase !== "recording") return;
    let frame = 0;
    const draw = () => {
      const c = capture.current;
      const ctx = canvas.current?.getContext("2d");
      if (c && ctx) {
        c.analyser.getByteTimeDomainData(c.waveform);
        ctx.clearRect(0, 0, 600, 100);
        ctx.lineWidth = 2;
        ctx.strokeStyle = getComputedStyle(canvas.current!).getPropertyValue("--color-primary") || "#6366f1";
        ctx.beginPath();
        c.waveform.forEach((v, i) => {
          const x = (i * 600) / c.waveform.length;
          const y = (v / 128) * 50;
          if (i === 0) ctx.moveTo(x, y);
          else ctx.lineTo(x, y);
        });
        ctx.lineTo(600, 50);
        ctx.stroke();
      }
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [phase, capture]);

  useEffect(() => () => {
    if (previewUrl.current) URL.revokeObjectURL(previewUrl.current);
  }, []);

  const setRecorded = (blob: Blob | null) => {
    if (previewUrl.current) URL.revokeObjectURL(previewUrl.current);
    previewUrl.current = blob ? URL.createObjectURL(blob) : null;
    setPreview(previewUrl.current);
    setRecording(blob);
  };

  const finish = async (afterError?: string) => {
    try {
      const blob = await stop();
      setRecorded(blob);
      setPhase("stopped");
      if (afterError === undefined) toast.success("Recording complete", { description: "You can now upload and transcribe your voice note" });
    } catch (error) {
      toast.error("Failed to stop recording", { description: messageOf(error) });
    }
  };

  const begin = async () => {
    try {
      await start((message) => {
        toast.error("Recording error", { description: message });
        void finish(message);
      });
      setSeconds(0);
      setVolume(0);
      setPhase("recording");
      toast.success("Recording started", { description: "Speak into your microphone" });
    } catch (error) {
      toast.error("Failed to start recording", { description: messageOf(error) });
      setPhase("idle");
    }
  };

  const pause = () => {
    capture.current?.recorder.pause();
    setPhase("paused");
  };
  const resume = () => {
    capture.current?.recorder.resume();
    setPhase("recording");
  };

  const discard = () => {
    setRecorded(null);
    setSeconds(0);
    setPhase("idle");
    onCancel();
  };

  const uploadAndTranscribe = async () => {
    if (!recording || busy) return;
    setBusy("uploading");
    try {
      const duration = await durationOf(recording, seconds);
      const stagingId = await handOver(recording);
      setBusy("transcribing");
      const saved = await voiceNotes.saveRecording({
        stagingId,
        noteId,
        mimeType: recording.type || "audio/webm",
        duration,
        title: `Voice Note - ${new Date().toLocaleString()}`,
      });
      if (saved.status === "kept") {
        toast.info("Voice note saved", { description: "It will be uploaded and transcribed at the next sync" });
        setRecorded(null);
        onCancel();
        return;
      }
      toast.success("Voice note ready", { description: "Transcription and analysis complete" });
      setRecorded(null);
      onComplete(saved.id, saved.transcript ?? null, saved.summary ?? null);
    } catch (error) {
      toast.error("Upload failed", { description: messageOf(error) });
    } finally {
      setBusy(null);
    }
  };

  const live = phase === "recording" || phase === "paused";
  return (
    <section data-voice-recorder-card className="space-y-4 border p-4">
      <h3 className="flex items-center gap-2 font-semibold">
        <Mic className="h-4 w-4" aria-hidden="true" />
        Voice Recorder
      </h3>
      {live ? (
        <>
          <canvas ref={canvas} width={600} height={100} className="h-[100px] w-full border bg-muted/30" aria-hidden="true" />
          <div className="space-y-1">
            <div className="flex justify-between text-sm">
              <span>Volume Level</span>
              <span data-volume>{Math.round(volume)}%</span>
            </div>
            <div className="h-2 w-full bg-muted">
              <div className="h-2 bg-primary" style={{ width: `${Math.round(volume)}%` }} />
            </div>
          </div>
        </>
      ) : null}
      <div className="text-center">
        <p data-timer className="font-mono text-3xl">{formatTimer(seconds)}</p>
        {phase === "recording" ? <p className="text-sm text-red-600">Recording...</p> : null}
        {phase === "paused" ? <p className="text-sm text-muted-foreground">Paused</p> : null}
      </div>
      {phase === "idle" ? (
        <Button onClick={() => void begin()}>
          <Mic className="h-4 w-4" aria-hidden="true" />
          Start Recording
        </Button>
      ) : null}
      {live ? (
        <div className="flex gap-2">
          {phase === "recording" ? (
            <Button variant="outline" onClick={pause}>
              <Pause className="h-4 w-4" aria-hidden="true" />
              Pause
            </Button>
          ) : (
            <Button variant="outline" onClick={resume}>
              <Play className="h-4 w-4" aria-hidden="true" />
              Resume
            </Button>
          )}
          <Button onClick={() => void finish()}>
            <Square className="h-4 w-4" aria-hidden="true" />
            Stop
          </Button>
        </div>
      ) : null}
      {phase === "stopped" && preview ? (
        <div className="space-y-3">
          <audio controls src={preview} aria-label="Recorded voice note preview" className="w-full" />
          <div className="flex gap-2">
            <Button disabled={busy !== null} onClick={() => void uploadAndTranscribe()}>
              <Upload className="h-4 w-4" aria-hidden="true" />
              {busy === "uploading" ? "Uploading..." : busy === "transcribing" ? "Transcribing..." : "Upload & Transcribe"}
            </Button>
            <Button variant="outline" disabled={busy !== null} onClick={discard}>
              <Trash2 className="h-4 w-4" aria-hidden="true" />
              Discard
            </Button>
          </div>
        </div>
      ) : null}
    </section>
  );
}
