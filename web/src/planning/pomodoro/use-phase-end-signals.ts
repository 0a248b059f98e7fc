// The end of a Pomodoro phase, heard in this page: the core sends "pomodoro:phaseEnd" to one open
// page, which plays the end sound and vibrates where the device can. Failures are silent.
import { useEffect } from "react";

import { listen } from "@/lib/bridge";
import { isObject } from "@/lib/check";

/** Two short sine tones: 880 Hz from 0 to 0.2 s, 660 Hz from 0.1 to 0.4 s. */
function playTones(): void {
  const Context = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  if (!Context) return;
  const audio = new Context();
  const tone = (frequency: number, start: number, end: number) => {
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.type = "sine";
    oscillator.frequency.value = frequency;
    gain.gain.setValueAtTime(0, audio.currentTime + start);
    gain.gain.linearRampToValueAtTime(0.2, audio.currentTime + start + 0.01);
    gain.gain.linearRampToValueAtTime(0, audio.currentTime + end);
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start(audio.currentTime + start);
    oscillator.stop(audio.currentTime + end);
  };
  tone(880, 0, 0.2);
  tone(660, 0.1, 0.4);
  window.setTimeout(() => void audio.close().catch(() => undefined), 500);
}

function playEndSound(): void {
  try {
    const sound = new Audio("/sounds/pomodoro-complete.mp3");
    sound.play().catch(() => {
      try {
        playTones();
      } catch {
        // silent
      }
    });
  } catch {
    try {
      playTones();
    } catch {
      // silent
    }
  }
}

export function usePhaseEndSignals(): void {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let cancelled = false;
    listen<unknown>("pomodoro:phaseEnd", (payload) => {
      if (!isObject(payload)) return;
      if (payload.sound === true) playEndSound();
      if (payload.vibrate === true && typeof navigator.vibrate === "function") navigator.vibrate([200, 100, 200]);
    })
      .then((s) => (cancelled ? s() : (stop = s)))
      .catch(() => undefined);
    return () => {
      cancelled = true;
      stop?.();
    };
  }, []);
}
