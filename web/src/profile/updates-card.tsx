// The updates section: version, check, download and install, automatic installation switch.
import { AlertCircle, CheckCircle2, Clock, Download, Loader2, RefreshCw } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";

import { messageOf } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

import { shortDate } from "./french-dates";
import { SectionCard } from "./section-card";
import {
  checkForUpdate,
  currentVersion,
  downloadAndInstall,
  isUnavailable,
  updatesAvailable,
  type FoundUpdate,
  type Progress,
} from "./updater-bridge";

type UpdateState = "idle" | "checking" | "available" | "not-available" | "downloading" | "downloaded" | "error" | "unavailable";

const autoKey = "brindle-auto-update";
const MB = 1048576;

function readAuto(): boolean {
  try {
    return localStorage.getItem(autoKey) === "true";
  } catch {
    return false;
  }
}

const stateLines: Record<Exclude<UpdateState, "unavailable">, { text: string; icon: ReactNode }> = {
  idle: { text: "Aucune verification recente", icon: <Clock className="h-4 w-4" aria-hidden="true" /> },
  checking: { text: "Verification en cours...", icon: <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> },
  available: { text: "Mise a jour disponible", icon: <Download className="h-4 w-4" aria-hidden="true" /> },
  downloading: { text: "Telechargement en cours", icon: <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> },
  downloaded: { text: "Mise a jour telechargee", icon: <CheckCircle2 className="h-4 w-4" aria-hidden="true" /> },
  "not-available": { text: "Votre application est a jour", icon: <CheckCircle2 className="h-4 w-4" aria-hidden="true" /> },
  error: { text: "Erreur de mise a jour", icon: <AlertCircle className="h-4 w-4 text-destructive" aria-hidden="true" /> },
};

function DesktopUpdates() {
  const [version, setVersion] = useState<string | null>(null);
  const [state, setState] = useState<UpdateState>("idle");
  const [error, setError] = useState<string | null>(null);
  const [found, setFound] = useState<FoundUpdate | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [auto, setAuto] = useState(readAuto);

  useEffect(() => {
    void currentVersion().then(setVersion);
  }, []);

  const download = async (update: FoundUpdate | null) => {
    if (!update) {
      setState("error");
      setError("Aucune mise a jour disponible.");
      return;
    }
    setState("downloading");
    setProgress({ percent: 0, transferred: 0, total: 0 });
    try {
      await downloadAndInstall(update, setProgress);
      setState("downloaded");
      toast.success("Mise a jour telechargee. Installation en cours...");
    } catch (e) {
      const message = messageOf(e) || "Echec du telechargement.";
      setState("error");
      setError(message);
      toast.error(message);
    }
  };

  const check = async () => {
    setState("checking");
    setError(null);
    setProgress(null);
    try {
      const update = await checkForUpdate();
      if (!update) {
        setFound(null);
        setState("not-available");
        return;
      }
      setFound(update);
      setState("available");
      if (auto) await download(update);
    } catch (e) {
      if (isUnavailable(e)) {
        setState("unavailable");
        return;
      }
      setState("error");
      setError(messageOf(e) || "Echec de la verification.");
    }
  };

  const toggleAuto = (on: boolean) => {
    setAuto(on);
    try {
      localStorage.setItem(autoKey, on ? "true" : "false");
    } catch {
      // Kept for this page only.
    }
  };

  const line = state === "unavailable" ? null : stateLines[state];
  return (
    <SectionCard title="Mise a jour de l'application" description="Verifiez et installez les nouvelles versions de Brindle.">
      <p className="text-sm">
        Version actuelle : <span className="font-mono">{version ?? "Version inconnue"}</span>
      </p>
      <Button fit onClick={() => void check()} disabled={state === "checking" || state === "downloading"}>
        <RefreshCw className="h-4 w-4" aria-hidden="true" />
        Verifier les mises a jour
      </Button>
      <label className="flex items-start gap-2 text-sm">
        <input type="checkbox" role="switch" checked={auto} onChange={(e) => toggleAuto(e.target.checked)} className="mt-1 h-4 w-4" />
        <span>
          <span className="block font-medium">Installer automatiquement</span>
          <span className="text-muted-foreground">Telecharge et installe automatiquement les nouvelles versions.</span>
        </span>
      </label>
      {state === "unavailable" ? (
        <p className="text-sm text-muted-foreground">Les mises a jour automatiques ne sont pas disponibles pour cette version de Brindle.</p>
      ) : line ? (
        <div className="space-y-1">
          <p className="flex items-center gap-2 text-sm" data-testid="update-state">
            {line.icon}
            {line.text}
          </p>
          {state === "error" && error ? <p className="text-sm text-destructive">{error}</p> : null}
        </div>
      ) : null}
      {state === "downloading" && progress ? (
        <div className="space-y-1">
          <div className="h-2 w-full bg-muted">
            <div className="h-2 bg-primary" style={{ width: `${Math.min(100, Math.round(progress.percent))}%` }} />
          </div>
          <p className="text-xs text-muted-foreground">
            {Math.round(progress.percent)}% - {Math.round(progress.transferred / MB)}MB /{Math.round(progress.total / MB)}MB
          </p>
        </div>
      ) : null}
      {state === "available" && !auto ? (
        <Button fit onClick={() => void download(found)}>
          Telecharger et installer
        </Button>
      ) : null}
      {found ? (
        <div className="space-y-2 border p-3 text-sm">
          <p>
            Nouvelle version <span className="font-mono">{found.version}</span>
          </p>
          {found.releaseDate ? <p className="text-muted-foreground">Publiee le {shortDate(found.releaseDate)}</p> : null}
          {found.releaseNotes ? (
            <div>
              <p className="font-medium">Notes de version</p>
              <p className="whitespace-pre-line">{found.releaseNotes}</p>
            </div>
          ) : null}
        </div>
      ) : null}
    </SectionCard>
  );
}

export function UpdatesCard() {
  return (
    <div id="updates">
      {updatesAvailable() ? (
        <DesktopUpdates />
      ) : (
        <section className="border bg-card p-6 text-card-foreground shadow-sm">
          <p className="text-sm text-muted-foreground">
            Les options de mise a jour automatique sont uniquement disponibles sur la version desktop.
          </p>
        </section>
      )}
    </div>
  );
}
