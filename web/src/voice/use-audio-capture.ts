// The microphone for the voice recorder: an encoder delivering a piece every 100 ms and an
// analyser over the same input (waveform and spectrum, 1024 values each). Everything it opened
// is released on stop and when the component goes away.
import { useCallback, useEffect, useRef } from "react";

const preferredTypes = ["audio/webm;codecs=opus", "audio/webm", "audio/mp4", "audio/ogg;codecs=opus", "audio/ogg"];

function chooseType(): string {
  if (typeof MediaRecorder === "undefined" || typeof MediaRecorder.isTypeSupported !== "function") return "audio/webm";
  return preferredTypes.find((t) => MediaRecorder.isTypeSupported(t)) ?? "audio/webm";
}

export interface Capture {
  recorder: MediaRecorder;
  analyser: AnalyserNode;
  waveform: Uint8Array;
  spectrum: Uint8Array;
}

export function useAudioCapture() {
  const capture = useRef<Capture | null>(null);
  const stream = useRef<MediaStream | null>(null);
  const context = useRef<AudioContext | null>(null);
  const pieces = useRef<Blob[]>([]);

  const release = useCallback(() => {
    stream.current?.getTracks().forEach((t) => t.stop());
    stream.current = null;
    void context.current?.close().catch(() => undefined);
    context.current = null;
  }, []);

  /** Opens the microphone and starts encoding; `onError` gets an encoder failure's text. */
  const start = useCallback(async (onError: (message: string) => void) => {
    const media = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    });
    stream.current = media;
    try {
      const audio = new AudioContext();
      context.current = audio;
      const analyser = audio.createAnalyser();
      analyser.fftSize = 2048;
      audio.createMediaStreamSource(media).connect(analyser);
      const recorder = new MediaRecorder(media, { mimeType: chooseType() });
      pieces.current = [];
      recorder.ondataavailable = (e) => {
        if (e.data && e.data.size > 0) pieces.current.push(e.data);
      };
      recorder.onerror = (e) => onError((e as unknown as { error?: Error }).error?.message ?? "Recording error");
      recorder.start(100);
      capture.current = {
        recorder,
        analyser,
        waveform: new Uint8Array(analyser.frequencyBinCount),
        spectrum: new Uint8Array(analyser.frequencyBinCount),
      };
    } catch (error) {
      release();
      throw error;
    }
  }, [release]);

  /** Ends the encoder and the microphone; resolves to the recording. */
  const stop = useCallback(async (): Promise<Blob> => {
    const c = capture.current;
    if (!c) throw new Error("Not recording");
    const done = new Promise<void>((resolve) => {
      if (c.recorder.state === "inactive") resolve();
      else c.recorder.addEventListener("stop", () => resolve(), { once: true });
    });
    if (c.recorder.state !== "inactive") c.recorder.stop();
    await done;
    capture.current = null;
    release();
    return new Blob(pieces.current, { type: c.recorder.mimeType || "audio/webm" });
  }, [release]);

  useEffect(
    () => () => {
      const c = capture.current;
      if (c && c.recorder.state !== "inactive") c.recorder.stop();
      capture.current = null;
      release();
    },
    [release],
  );

  return { capture, start, stop };
}

/** The mean of the spectrum as a percentage, capped at 100. */
export function volumeOf(spectrum: Uint8Array): number {
  if (spectrum.length === 0) return 0;
  let sum = 0;
  for (const v of spectrum) sum += v;
  return Math.min(100, (sum / spectrum.length / 255) * 100);
}

/** "h:mm:ss" from one hour on, else "m:ss". */
export function formatTimer(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = Math.floor(seconds % 60);
  const ss = String(s).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${ss}` : `${m}:${ss}`;
}
