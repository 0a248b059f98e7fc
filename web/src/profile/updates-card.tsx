// The updates section: version, check, download and install with its progress, restart, and the
// automatic installation switch. Everything it knows of the updater goes through updates-bridge.ts.
import { AlertCircle, CheckCircle2, Clock, Download, Loader2, RefreshCw, RotateCcw } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";

import { BridgeError, messageOf } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";
import {
  checkForUpdates,
  downloadAndInstall,
  getAutoUpdate,
  getCurrentVersion,
  isDesktop,
  NO_UPDATE_TEXT,
  restartApp,
  setAutoUpdate,
  type DownloadProgress,
  type UpdateCheckResult,
} from "@/updates/updates-bridge";

import { shortDate } from "./french-dates";
import { SectionCard } from "./section-card";

type UpdateState = "idle" | "checking" | "available" | "not-available" | "downloading" | "downloaded" | "error" | "unavailable";

const UPDATE_ERROR_TEXT = "Erreur de mise à jour";

const stateLines: Record<Exclude<UpdateState, "unavailable">, { text: string; icon: ReactNode }> = {
  idle: { text: "Aucune vérification récente", icon: <Clock className="h-4 w-4" aria-hidden="true" /> },
  checking: { text: "Vérification en cours…", icon: <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> },
  available: { text: "Mise à jour disponible", icon: <Download className="h-4 w-4" aria-hidden="true" /> },
  downloading: { text: "Téléchargement en cours", icon: <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> },
  downloaded: { text: "Mise à jour installée", icon: <CheckCircle2 className="h-4 w-4" aria-hidden="true" /> },
  "not-available": { text: "Votre application est à jour", icon: <CheckCircle2 className="h-4 w-4" aria-hidden="true" /> },
  error: { text: UPDATE_ERROR_TEXT, icon: <AlertCircle className="h-4 w-4 text-destructive" aria-hidden="true" /> },
};

/** True when the shell says this build has no updater at all, as opposed to a check that failed. */
function isUnsupported(error: unknown): boolean {
  return error instanceof BridgeError && error.code === "unsupported";
}

const sizeFormat = new Intl.NumberFormat("fr-FR", { maximumFractionDigits: 1 });

/** "1,4 Mo", "820 Ko", "12 o". */
function size(bytes: number): string {
  if (bytes >= 1048576) return `${sizeFormat.format(bytes / 1048576)} Mo`;
  if (bytes >= 1024) return `${sizeFormat.format(bytes / 1024)} Ko`;
  return `${bytes} o`;
}

function DesktopUpdates() {
  const [version, setVersion] = useState<string | null>(null);
  const [state, setState] = useState<UpdateState>("idle");
  const [error, setError] = useState<string | null>(null);
  const [found, setFound] = useState<UpdateCheckResult | null>(null);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [auto, setAuto] = useState(false);

  useEffect(() => {
    void getCurrentVersion().then(setVersion);
    getAutoUpdate().then(setAuto, () => setAuto(false));
  }, []);

  const fail = (e: unknown, fallback: string) => {
    if (isUnsupported(e)) {
      setState("unavailable");
      return;
    }
    setState("error");
    setError(messageOf(e) || fallback);
  };

  const download = async (result: UpdateCheckResult | null) => {
    if (!result?.update) {
      setState("error");
      setError(NO_UPDATE_TEXT);
      return;
    }
    setState("downloading");
    setError(null);
    setProgress({ percent: 0, transferred: 0, total: 0 });
    try {
      await downloadAndInstall(result.update, setProgress);
      setState("downloaded");
      toast.success("Mise à jour installée. Redémarrez Brindle pour l'utiliser.");
    } catch (e) {
      fail(e, "Échec du téléchargement.");
      if (!isUnsupported(e)) toast.error(messageOf(e) || "Échec du téléchargement.");
    }
  };

  const check = async () => {
    setState("checking");
    setError(null);
    setProgress(null);
    try {
      const result = await checkForUpdates();
      if (!result.available || !result.update) {
        setFound(null);
        setState("not-available");
        return;
      }
      setFound(result);
      setState("available");
      if (auto) await download(result);
    } catch (e) {
      fail(e, "Échec de la vérification.");
    }
  };

  const toggleAuto = async (on: boolean) => {
    const before = auto;
    setAuto(on);
    try {
      await setAutoUpdate(on);
    } catch (e) {
      setAuto(before);
      toast.error(messageOf(e) || "Le réglage n'a pas pu être enregistré.");
    }
  };

  const restart = async () => {
    try {
      await restartApp();
    } catch (e) {
      toast.error(messageOf(e) || "Brindle n'a pas pu redémarrer.");
    }
  };

  const line = state === "unavailable" ? null : stateLines[state];
  const percent = progress ? Math.min(100, Math.max(0, Math.round(progress.percent))) : 0;
  const info = found?.info ?? null;
  return (
    <SectionCard title="Mise à jour de l'application" description="Vérifiez et installez les nouvelles versions de Brindle.">
      <p className="text-sm">
        Version actuelle : <span className="font-mono">{version ?? "Version inconnue"}</span>
      </p>
      <Button fit onClick={() => void check()} disabled={state === "checking" || state === "downloading"}>
        <RefreshCw className="h-4 w-4" aria-hidden="true" />
        Vérifier les mises à jour
      </Button>
      <label className="flex items-start gap-2 text-sm">
        <input
          type="checkbox"
          role="switch"
          checked={auto}
          onChange={(e) => void toggleAuto(e.target.checked)}
          className="mt-1 h-4 w-4"
        />
        <span>
          <span className="block font-medium">Installer automatiquement</span>
          <span className="text-muted-foreground">Télécharge et installe automatiquement les nouvelles versions.</span>
        </span>
      </label>
      {state === "unavailable" ? (
        <p className="text-sm text-muted-foreground">Les mises à jour automatiques ne sont pas disponibles pour cette version de Brindle.</p>
      ) : line ? (
        <div className="space-y-1">
          <p className="flex items-center gap-2 text-sm" data-testid="update-state">
            {line.icon}
            {line.text}
          </p>
          {state === "error" && error ? (
            <p className="text-sm text-destructive" data-testid="update-error">
              {error}
            </p>
          ) : null}
        </div>
      ) : null}
      {state === "downloading" && progress ? (
        <div className="space-y-1">
          <div
            className="h-2 w-full bg-muted"
            role="progressbar"
            aria-label="Progression du téléchargement"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <div className="h-2 bg-primary" style={{ width: `${percent}%` }} />
          </div>
          <p className="text-xs text-muted-foreground" data-testid="update-progress">
            {percent} %{progress.total > 0 ? ` — ${size(progress.transferred)} / ${size(progress.total)}` : ""}
          </p>
        </div>
      ) : null}
      {state === "available" && !auto ? (
        <Button fit onClick={() => void download(found)}>
          Télécharger et installer
        </Button>
      ) : null}
      {state === "downloaded" ? (
        <Button fit onClick={() => void restart()}>
          <RotateCcw className="h-4 w-4" aria-hidden="true" />
          Redémarrer maintenant
        </Button>
      ) : null}
      {info ? (
        <div className="space-y-2 border p-3 text-sm">
          <p>
            Nouvelle version <span className="font-mono">{info.version}</span>
          </p>
          {info.releaseDate ? <p className="text-muted-foreground">Publiée le {shortDate(info.releaseDate)}</p> : null}
          {info.releaseNotes ? (
            <div>
              <p className="font-medium">Notes de version</p>
              <p className="whitespace-pre-line">{info.releaseNotes}</p>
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
      {isDesktop() ? (
        <DesktopUpdates />
      ) : (
        <section className="border bg-card p-6 text-card-foreground shadow-sm">
          <p className="text-sm text-muted-foreground">
            Les options de mise à jour automatique sont uniquement disponibles sur la version desktop.
          </p>
        </section>
      )}
    </div>
  );
}
