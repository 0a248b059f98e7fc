// CookieBanner: asks each new visitor once which cookies they accept and keeps the answer in the
// page's key-value storage. Closing it without choosing asks again on the next visit.
import { Cookie, Settings, X } from "lucide-react";
import { useEffect, useState } from "react";

import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";

export const CONSENT_KEY = "brindle-cookie-consent";
export const PREFERENCES_KEY = "brindle-cookie-preferences";
const SHOW_DELAY_MS = 1000;

export interface CookiePreferences {
  necessary: true;
  analytics: boolean;
  marketing: boolean;
}

const initial: CookiePreferences = { necessary: true, analytics: false, marketing: false };

declare global {
  interface Window {
    gtag?: (...args: unknown[]) => void;
  }
}

function readStored(): CookiePreferences {
  try {
    const value: unknown = JSON.parse(window.localStorage.getItem(PREFERENCES_KEY) ?? "null");
    if (typeof value === "object" && value !== null) {
      const v = value as Record<string, unknown>;
      if (typeof v.analytics === "boolean" && typeof v.marketing === "boolean")
        return { necessary: true, analytics: v.analytics, marketing: v.marketing };
    }
  } catch {
    // An unreadable value counts as no detail: the initial preferences stay.
  }
  return initial;
}

function PreferenceRow(props: { id: string; title: string; text: string; checked: boolean; locked?: boolean; onChange?: (on: boolean) => void }) {
  return (
    <div className="flex items-start justify-between gap-4 border p-3">
      <label htmlFor={props.id} className="text-sm">
        <span className="block font-medium">{props.title}</span>
        <span className="text-muted-foreground">{props.text}</span>
      </label>
      <input
        id={props.id}
        type="checkbox"
        role="switch"
        checked={props.checked}
        disabled={props.locked}
        onChange={(e) => props.onChange?.(e.target.checked)}
        className="mt-1 h-4 w-4"
      />
    </div>
  );
}

export function CookieBanner() {
  const [visible, setVisible] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [preferences, setPreferences] = useState<CookiePreferences>(initial);
  const [draft, setDraft] = useState<CookiePreferences>(initial);

  useEffect(() => {
    if (window.localStorage.getItem(CONSENT_KEY) !== null) {
      setPreferences(readStored());
      return;
    }
    const timer = window.setTimeout(() => setVisible(true), SHOW_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);

  const save = (chosen: CookiePreferences) => {
    window.localStorage.setItem(CONSENT_KEY, "true");
    window.localStorage.setItem(PREFERENCES_KEY, JSON.stringify(chosen));
    setPreferences(chosen);
    setVisible(false);
    setDialogOpen(false);
    if (!chosen.analytics && typeof window.gtag === "function") window.gtag("consent", "update", { analytics_storage: "denied" });
  };

  const openDialog = () => {
    setDraft(preferences);
    setDialogOpen(true);
  };

  return (
    <>
      {visible ? (
        <div role="region" aria-label="Gestion des Cookies" className="pointer-events-none fixed inset-x-0 bottom-0 z-50 p-4">
          <div className="pointer-events-auto relative mx-auto max-w-[56rem] border bg-background p-5 shadow-lg">
            <button type="button" title="Fermer" aria-label="Fermer" onClick={() => setVisible(false)} className="absolute right-3 top-3 opacity-70 hover:opacity-100">
              <X className="h-4 w-4" />
            </button>
            <p className="flex items-center gap-2 font-semibold">
              <Cookie className="h-5 w-5" aria-hidden="true" />
              Gestion des Cookies
            </p>
            <p className="mt-2 text-sm text-muted-foreground">
              Nous utilisons des cookies pour améliorer votre expérience, analyser le trafic et personnaliser le
              contenu. Les cookies essentiels sont nécessaires au fonctionnement du site. Vous pouvez personnaliser vos
              préférences à tout moment.
            </p>
            <p className="mt-2 text-sm">
              <a href="/privacy" target="_blank" rel="noopener" className="underline">
                Politique de confidentialité
              </a>{" "}
              •{" "}
              <a href="/cookies" target="_blank" rel="noopener" className="underline">
                Politique des cookies
              </a>
            </p>
            <div className="mt-4 flex flex-wrap gap-2">
              <Button fit onClick={() => save({ necessary: true, analytics: true, marketing: true })}>
                Tout accepter
              </Button>
              <Button fit variant="outline" onClick={() => save({ necessary: true, analytics: false, marketing: false })}>
                Tout refuser
              </Button>
              <Button fit variant="ghost" onClick={openDialog}>
                <Settings className="h-4 w-4" aria-hidden="true" />
                Personnaliser
              </Button>
            </div>
          </div>
        </div>
      ) : null}
      <Dialog open={dialogOpen} onOpenChange={setDialogOpen}>
        <DialogContent
          title={
            <span className="flex items-center gap-2">
              <Cookie className="h-5 w-5" aria-hidden="true" />
              Préférences des Cookies
            </span>
          }
          description="Gérez vos préférences de cookies. Les cookies essentiels sont toujours activés."
        >
          <div className="space-y-3">
            <PreferenceRow
              id="cookie-necessary"
              title="Cookies essentiels"
              text="Nécessaires au fonctionnement du site. Ne peuvent pas être désactivés."
              checked
              locked
            />
            <PreferenceRow
              id="cookie-analytics"
              title="Cookies analytiques"
              text="Nous aident à comprendre comment vous utilisez le site pour l'améliorer."
              checked={draft.analytics}
              onChange={(on) => setDraft({ ...draft, analytics: on })}
            />
            <PreferenceRow
              id="cookie-marketing"
              title="Cookies marketing"
              text="Utilisés pour personnaliser les publicités et mesurer leur efficacité."
              checked={draft.marketing}
              onChange={(on) => setDraft({ ...draft, marketing: on })}
            />
          </div>
          <DialogFooter>
            <Button fit variant="outline" onClick={() => setDialogOpen(false)}>
              Annuler
            </Button>
            <Button fit onClick={() => save(draft)}>
              Enregistrer mes préférences
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
