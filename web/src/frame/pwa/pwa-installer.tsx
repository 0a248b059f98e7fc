// PWAInstaller: the install banner, shown when the browser offers installation, unless the user
// closed it less than seven days ago or Brindle already runs installed.
import { Download, X } from "lucide-react";
import { useEffect, useState } from "react";

import { registerServiceWorker, runsInstalled, useInstallOffer } from "./use-install-offer";

export const DISMISSED_KEY = "pwa-install-dismissed";
const DISMISS_MS = 604_800_000;

function dismissedRecently(now: number): boolean {
  const stored = Number(window.localStorage.getItem(DISMISSED_KEY));
  return Number.isFinite(stored) && stored > 0 && now - stored < DISMISS_MS;
}

export function PWAInstaller() {
  const { offer, prompt } = useInstallOffer();
  const [hidden, setHidden] = useState(false);
  useEffect(registerServiceWorker, []);
  if (runsInstalled() || !offer || hidden || dismissedRecently(Date.now())) return null;

  const close = () => {
    window.localStorage.setItem(DISMISSED_KEY, String(Date.now()));
    setHidden(true);
  };
  return (
    <div
      role="dialog"
      aria-label="Installer Brindle"
      className="fixed inset-x-4 bottom-4 z-50 border bg-background p-4 shadow-lg sm:left-auto sm:w-96"
    >
      <div className="flex items-start gap-3">
        <Download className="mt-0.5 h-5 w-5 shrink-0" aria-hidden="true" />
        <div className="flex-1">
          <p className="font-semibold">Installer Brindle</p>
          <p className="mt-1 text-sm text-muted-foreground">
            Installez l'application pour un accès rapide et une meilleure expérience hors ligne
          </p>
          <button
            type="button"
            className="mt-3 bg-foreground px-4 py-1.5 text-sm text-background hover:opacity-90"
            onClick={() => void prompt().finally(() => setHidden(true))}
          >
            Installer
          </button>
        </div>
        <button type="button" aria-label="Fermer" onClick={close} className="opacity-70 hover:opacity-100">
          <X className="h-4 w-4" />
        </button>
      </div>
    </div>
  );
}
