// The AI keys card: the credits, and one tab per provider to store or remove the user's key.
// A stored key never comes back to the page: only whether one is set.
import { Check, Coins, Eye, EyeOff } from "lucide-react";
import { useState } from "react";

import { messageOf } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

import { openai, providers, type ProviderInfo } from "./ai-models";
import type { AiSettings } from "./profile-bridge";
import { profileClient } from "./profile-bridge";
import { SectionCard } from "./section-card";

function KeyTab({
  provider,
  stored,
  onChanged,
}: {
  provider: ProviderInfo;
  stored: boolean;
  onChanged: () => Promise<void>;
}) {
  const [value, setValue] = useState("");
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);

  const save = async () => {
    if (value.trim() === "") {
      toast.error(`Veuillez entrer une clé API pour ${provider.name}`);
      return;
    }
    setBusy(true);
    try {
      await profileClient.setApiKey(provider.id, value);
      setValue("");
      toast.success(`Clé API ${provider.name} enregistrée avec succès.`);
      await onChanged();
    } catch (error) {
      toast.error(messageOf(error) || "Erreur lors de l'enregistrement");
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    setBusy(true);
    try {
      await profileClient.removeApiKey(provider.id);
      setValue("");
      toast.success(`Clé API ${provider.name} supprimée.`);
      await onChanged();
    } catch (error) {
      toast.error(messageOf(error) || "Erreur lors de la suppression");
    } finally {
      setBusy(false);
    }
  };

  const host = new URL(provider.keysPage).host;
  return (
    <div className="space-y-3" role="tabpanel" aria-label={provider.tab}>
      <label htmlFor={`key-${provider.id}`} className="text-sm font-medium">
        Clé API {provider.name}
        {stored ? <span className="text-green-700 dark:text-green-400" data-testid={`key-active-${provider.id}`}> Active</span> : null}
      </label>
      <div className="flex gap-2">
        <input
          id={`key-${provider.id}`}
          type={shown ? "text" : "password"}
          autoComplete="off"
          value={value}
          placeholder={provider.placeholder}
          onChange={(e) => setValue(e.target.value)}
          className="flex h-9 w-full border border-input bg-background px-3 py-1 font-mono text-sm"
        />
        <button
          type="button"
          className="border px-2"
          aria-label={shown ? "Masquer la clé" : "Afficher la clé"}
          onClick={() => setShown((s) => !s)}
        >
          {shown ? <EyeOff className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
        </button>
      </div>
      <p className="text-xs text-muted-foreground">
        Obtenez votre clé API sur{" "}
        <a href={provider.keysPage} target="_blank" rel="noreferrer" className="underline">
          {host}
        </a>
      </p>
      <div className="flex gap-2">
        <Button fit disabled={value === "" || busy} onClick={() => void save()}>
          {busy ? "Enregistrement..." : "Enregistrer"}
        </Button>
        {stored ? (
          <Button fit variant="outline" disabled={busy} onClick={() => void remove()}>
            Supprimer la clé
          </Button>
        ) : null}
      </div>
    </div>
  );
}

export function AiKeysCard({ settings, reload }: { settings: AiSettings; reload: () => Promise<void> }) {
  const [tab, setTab] = useState<ProviderInfo["id"]>("openai");
  const anyKey = providers.some((p) => settings.keys[p.id]);
  const current = providers.find((p) => p.id === tab) ?? openai;
  return (
    <SectionCard id="ai-keys" title="Clés API">
      <div className="flex flex-wrap justify-between gap-4 border p-4">
        <div className="space-y-1">
          <p className="flex items-center gap-2 text-sm font-medium">
            <Coins className="h-4 w-4" aria-hidden="true" />
            Crédits IA disponibles
          </p>
          <p className="text-2xl font-bold" data-testid="ai-credits">
            {settings.credits}
          </p>
          {settings.credits >= 1 && settings.credits <= 3 ? (
            <p className="text-sm text-amber-600">Crédits faibles! Ajoutez votre clé API pour continuer sans limite.</p>
          ) : null}
          {settings.credits === 0 && !anyKey ? (
            <p className="text-sm text-destructive">Aucun crédit disponible. Ajoutez une clé API pour utiliser l'IA.</p>
          ) : null}
        </div>
        <ul className="space-y-1 text-sm">
          {providers
            .filter((p) => settings.keys[p.id])
            .map((p) => (
              <li key={p.id} className="flex items-center gap-1 text-green-700 dark:text-green-400">
                <Check className="h-4 w-4" aria-hidden="true" />
                {p.name} active
              </li>
            ))}
        </ul>
      </div>
      <div className="space-y-1">
        <h3 className="font-semibold">Clés API Personnalisées</h3>
        <p className="text-sm text-muted-foreground">
          Ajoutez vos propres clés API pour utiliser les différents modèles d'IA sans consommer de crédits Brindle.
        </p>
      </div>
      <div role="tablist" className="flex gap-1 border-b">
        {providers.map((p) => (
          <button
            key={p.id}
            type="button"
            role="tab"
            aria-selected={tab === p.id}
            className={`px-3 py-1.5 text-sm ${tab === p.id ? "border-b-2 border-foreground font-semibold" : "text-muted-foreground"}`}
            onClick={() => setTab(p.id)}
          >
            {p.tab}
          </button>
        ))}
      </div>
      <KeyTab key={current.id} provider={current} stored={settings.keys[current.id]} onChanged={reload} />
    </SectionCard>
  );
}
