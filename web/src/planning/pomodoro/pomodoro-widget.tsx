// The header's Pomodoro widget: while a phase runs, a chip with its progress, time and controls;
// while idle, the button that opens the timer's settings and starts a work phase.
import { Focus, Pause, Play, Square, Timer } from "lucide-react";
import { useState } from "react";

import { Button } from "@/ui/button";
import { Popover, PopoverContent, PopoverTrigger } from "@/ui/popover";
import { toast } from "@/ui/toaster";

import { formatTime, pomodoroOperations, usePomodoroStore, type PomodoroSettings } from "../use-pomodoro-store";
import { statusColours } from "./pomodoro-look";
import { ProgressRing } from "./progress-ring";

const quickDurations = [15, 25, 45, 60];

function failed(error: unknown): void {
  toast.error(error instanceof Error ? error.message : String(error));
}

/** A number field's value, or `fallback` when it cannot be read. */
function minutes(text: string, fallback: number): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? n : fallback;
}

function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex items-center justify-between text-sm">
      {label}
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        onClick={() => onChange(!checked)}
        className={`h-5 w-9 border p-0.5 ${checked ? "bg-foreground" : "bg-muted"}`}
      >
        <span className={`block h-3.5 w-3.5 bg-background transition-transform ${checked ? "translate-x-4" : ""}`} />
      </button>
    </label>
  );
}

function SettingsPanel({ idle, onDone }: { idle: boolean; onDone: () => void }) {
  const settings = usePomodoroStore((s) => s.settings);
  // A draft copied from the settings each time the panel opens (it mounts on opening).
  const [draft, setDraft] = useState<PomodoroSettings>(settings);
  const [work, setWork] = useState(String(settings.workDuration));
  const [shortBreak, setShortBreak] = useState(String(settings.shortBreakDuration));
  const [longBreak, setLongBreak] = useState(String(settings.longBreakDuration));

  const save = async () => {
    const changes: PomodoroSettings = {
      ...draft,
      workDuration: minutes(work, 25),
      shortBreakDuration: minutes(shortBreak, 5),
      longBreakDuration: minutes(longBreak, 15),
    };
    try {
      await pomodoroOperations.updateSettings(changes);
      onDone();
      if (idle) await pomodoroOperations.startWork();
    } catch (error) {
      failed(error);
    }
  };

  return (
    <div className="w-72 space-y-3">
      <div>
        <h3 className="font-semibold">Minuteur</h3>
        <p className="text-xs text-muted-foreground">Configuration de vos sessions</p>
      </div>
      <label className="block space-y-1 text-sm">
        <span>Durée de travail (min)</span>
        <div className="flex gap-1">
          {quickDurations.map((d) => (
            <button key={d} type="button" onClick={() => setWork(String(d))} className={`border px-2 py-1 text-xs ${minutes(work, 25) === d ? "bg-foreground text-background" : "hover:bg-accent"}`}>
              {d}m
            </button>
          ))}
        </div>
        <input type="number" min={1} max={120} value={work} onChange={(e) => setWork(e.target.value)} className="h-8 w-full border bg-background px-2" />
      </label>
      <div className="grid grid-cols-2 gap-2">
        <label className="block space-y-1 text-sm">
          <span>Pause courte</span>
          <input type="number" min={1} max={30} value={shortBreak} onChange={(e) => setShortBreak(e.target.value)} className="h-8 w-full border bg-background px-2" />
        </label>
        <label className="block space-y-1 text-sm">
          <span>Pause longue</span>
          <input type="number" min={1} max={60} value={longBreak} onChange={(e) => setLongBreak(e.target.value)} className="h-8 w-full border bg-background px-2" />
        </label>
      </div>
      <Switch label="Notifications" checked={draft.notificationsEnabled} onChange={(v) => setDraft({ ...draft, notificationsEnabled: v })} />
      <Switch label="Son" checked={draft.soundEnabled} onChange={(v) => setDraft({ ...draft, soundEnabled: v })} />
      <div className="flex gap-2">
        <Button variant="outline" onClick={onDone}>
          Annuler
        </Button>
        <Button onClick={() => void save()}>{idle ? "Démarrer" : "Sauvegarder"}</Button>
      </div>
    </div>
  );
}

export function PomodoroWidget() {
  const status = usePomodoroStore((s) => s.status);
  const timeRemaining = usePomodoroStore((s) => s.timeRemaining);
  const progress = usePomodoroStore((s) => s.progress);
  const [settingsOpen, setSettingsOpen] = useState(false);

  if (status === "idle") {
    return (
      <Popover open={settingsOpen} onOpenChange={setSettingsOpen}>
        <PopoverTrigger title="Pomodoro Timer" aria-label="Pomodoro Timer" className="inline-flex h-9 w-9 items-center justify-center hover:bg-accent">
          <Timer className="h-4 w-4" aria-hidden="true" />
        </PopoverTrigger>
        <PopoverContent label="Minuteur">{settingsOpen ? <SettingsPanel idle onDone={() => setSettingsOpen(false)} /> : null}</PopoverContent>
      </Popover>
    );
  }

  const paused = status === "paused";
  return (
    <div data-testid="pomodoro-widget" data-status={status} className={`inline-flex items-center gap-1 rounded-full px-2 py-1 text-sm ${statusColours[status]}`}>
      <ProgressRing progress={progress} size={20} stroke={3} />
      <span className="font-mono tabular-nums" data-testid="pomodoro-time">
        {formatTime(timeRemaining)}
      </span>
      {paused ? (
        <button type="button" title="Reprendre" aria-label="Reprendre" onClick={() => pomodoroOperations.resume().catch(failed)} className="p-1">
          <Play className="h-3 w-3" />
        </button>
      ) : (
        <button type="button" title="Pause" aria-label="Pause" onClick={() => pomodoroOperations.pause().catch(failed)} className="p-1">
          <Pause className="h-3 w-3" />
        </button>
      )}
      <button type="button" title="Arrêter" aria-label="Arrêter" onClick={() => pomodoroOperations.stop().catch(failed)} className="p-1">
        <Square className="h-3 w-3" />
      </button>
      <button type="button" title="Mode Focus" aria-label="Mode Focus" onClick={() => pomodoroOperations.setFocusMode(true).catch(failed)} className="p-1">
        <Focus className="h-3 w-3" />
      </button>
    </div>
  );
}
