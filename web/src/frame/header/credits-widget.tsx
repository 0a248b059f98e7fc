// The AI credits left, linked to the profile page. Reloaded whenever the backend reports a change
// of the user's profile row; a failed reload keeps what was shown.
import { Coins } from "lucide-react";
import { useEffect, useState } from "react";

import { invoke, listen } from "@/lib/bridge";
import { isObject } from "@/lib/check";
import { Tooltip } from "@/ui/tooltip";

export interface Credits {
  credits: number;
  hasCustomKey: boolean;
}

type Loaded = { status: "loading" } | { status: "unknown" } | ({ status: "known" } & Credits);

async function loadCredits(): Promise<Credits | null> {
  const reply = await invoke<unknown>("plugin:accounts|getCredits");
  if (reply === null) return null;
  if (!isObject(reply) || typeof reply.credits !== "number" || typeof reply.hasCustomKey !== "boolean") {
    throw new Error("Unexpected reply for getCredits");
  }
  return { credits: reply.credits, hasCustomKey: reply.hasCustomKey };
}

export function creditsTooltip(credits: number | null): string {
  if (credits === null) return "Chargement des crédits...";
  if (credits === 0) return "Crédits IA épuisés. Ajoutez votre clé API OpenAI pour continuer.";
  if (credits <= 3) return `Plus que ${credits} crédit${credits > 1 ? "s" : ""}. Pensez à ajouter votre clé API OpenAI.`;
  const s = credits !== 1 ? "s" : "";
  return `${credits} crédit${s} IA disponible${s}. Chaque fonction IA consomme 1 crédit.`;
}

function tone(credits: number | null): string {
  if (credits === null) return "text-muted-foreground";
  if (credits === 0) return "animate-pulse text-red-600";
  if (credits <= 3) return "text-orange-500";
  return "text-blue-600";
}

function useCredits(): Loaded {
  const [state, setState] = useState<Loaded>({ status: "loading" });
  useEffect(() => {
    let cancelled = false;
    let stop: (() => void) | undefined;
    const refresh = async () => {
      try {
        const credits = await loadCredits();
        if (cancelled || credits === null) return;
        setState({ status: "known", ...credits });
      } catch (error) {
        // The widget keeps what it showed; before any answer it shows the unknown count.
        if (!cancelled) setState((prev) => (prev.status === "loading" ? { status: "unknown" } : prev));
        console.error("[Credits] cannot read the credits:", error);
      }
    };
    void refresh();
    listen("accounts:creditsChanged", () => void refresh())
      .then((s) => {
        if (cancelled) s();
        else stop = s;
        return invoke("plugin:accounts|watchCredits");
      })
      .catch((error: unknown) => console.error("[Credits] cannot follow credit changes:", error));
    return () => {
      cancelled = true;
      stop?.();
    };
  }, []);
  return state;
}

export function CreditsWidget({ compact = false }: { compact?: boolean }) {
  const state = useCredits();
  if (state.status === "loading") {
    return <span data-testid="credits-widget" aria-busy="true" className="inline-block h-6 w-14 animate-pulse bg-muted" />;
  }
  if (state.status === "known" && state.hasCustomKey) {
    return (
      <Tooltip
        content={
          <>
            <p>Clé API personnalisée active</p>
            <p>Crédits IA illimités avec votre clé OpenAI</p>
          </>
        }
      >
        <a href="/profile" data-testid="credits-widget" className="inline-flex items-center gap-1 text-sm font-medium text-green-600">
          {compact ? "∞" : "∞ IA"}
        </a>
      </Tooltip>
    );
  }
  const credits = state.status === "known" ? state.credits : null;
  return (
    <Tooltip
      content={
        <>
          <p>{creditsTooltip(credits)}</p>
          <p>Cliquez pour gérer vos crédits</p>
        </>
      }
    >
      <a href="/profile" data-testid="credits-widget" className={`inline-flex items-center gap-1 text-sm font-medium ${tone(credits)}`}>
        <Coins className="h-4 w-4" aria-hidden="true" />
        <span>{credits === null ? "-" : credits}</span>
        <span>IA</span>
      </a>
    </Tooltip>
  );
}
