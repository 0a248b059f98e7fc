// The browser's install offer (`beforeinstallprompt`), kept until used, and whether Brindle
// already runs installed. The service worker is registered here, in a browser only: the desktop
// window's web view has no service-worker facility and needs none.
import { useCallback, useEffect, useState } from "react";

import { isDesktop } from "@/lib/bridge";

export interface InstallPromptEvent extends Event {
  prompt(): Promise<void>;
  userChoice: Promise<{ outcome: "accepted" | "dismissed" }>;
}

export function runsInstalled(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(display-mode: standalone)").matches;
}

let registered = false;

export function registerServiceWorker(): void {
  if (registered || isDesktop() || !("serviceWorker" in navigator)) return;
  registered = true;
  navigator.serviceWorker.register("/sw.js", { scope: "/", updateViaCache: "none" }).catch(() => undefined);
}

export function useInstallOffer() {
  const [offer, setOffer] = useState<InstallPromptEvent | null>(null);
  useEffect(() => {
    const keep = (event: Event) => {
      event.preventDefault();
      setOffer(event as InstallPromptEvent);
    };
    window.addEventListener("beforeinstallprompt", keep);
    return () => window.removeEventListener("beforeinstallprompt", keep);
  }, []);
  /** Shows the browser's prompt and forgets the offer, whatever the answer. */
  const prompt = useCallback(async (): Promise<"accepted" | "dismissed" | null> => {
    if (!offer) return null;
    await offer.prompt();
    const { outcome } = await offer.userChoice;
    setOffer(null);
    return outcome;
  }, [offer]);
  return { offer, prompt };
}
