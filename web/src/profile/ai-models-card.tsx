// The preferred AI model and whether a fallback model may be used.
import { Loader2 } from "lucide-react";
import { useEffect, useState } from "react";

import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

import { defaultModel, modelGroups, models, priceBadge } from "./ai-models";
import type { AiSettings } from "./profile-bridge";
import { profileClient } from "./profile-bridge";
import { SectionCard } from "./section-card";

export function AiModelsCard({ settings, loading }: { settings: AiSettings; loading: boolean }) {
  const [model, setModel] = useState(settings.model);
  const [fallback, setFallback] = useState(settings.fallback);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    setModel(settings.model);
    setFallback(settings.fallback);
  }, [settings.model, settings.fallback]);

  const selected = models.find((m) => m.key === model) ?? defaultModel;
  const save = async () => {
    setSaving(true);
    try {
      await profileClient.saveModelPreferences(model, fallback);
      toast.success("Préférences IA sauvegardées");
    } catch (error) {
      toast.error(
        error instanceof Error && error.message === "User not authenticated"
          ? "Non authentifié"
          : "Erreur lors de la sauvegarde des préférences",
      );
    } finally {
      setSaving(false);
    }
  };

  return (
    <SectionCard
      id="ai-models"
      title="Préférences des modèles IA"
      description="Choisissez votre modèle IA préféré et configurez le basculement automatique"
    >
      {loading ? (
        <Loader2 className="h-5 w-5 animate-spin" aria-label="Chargement" />
      ) : (
        <div className="space-y-4">
          <div className="space-y-2">
            <label htmlFor="ai-model" className="text-sm font-medium">
              Modèle IA préféré
            </label>
            <select
              id="ai-model"
              value={model}
              onChange={(e) => setModel(e.target.value)}
              className="flex h-9 w-full border border-input bg-background px-3 py-1 text-sm"
            >
              {modelGroups.map((g) => (
                <optgroup key={g.provider} label={g.label}>
                  {models
                    .filter((m) => m.provider === g.provider)
                    .map((m) => (
                      <option key={m.key} value={m.key}>
                        {m.name} — {priceBadge(m)}
                        {m.badge ? ` — ${m.badge}` : ""}
                      </option>
                    ))}
                </optgroup>
              ))}
            </select>
          </div>
          <div className="space-y-2 border p-3 text-sm" data-testid="model-details">
            <p className="font-medium">{selected.name}</p>
            <p className="text-muted-foreground">{selected.description}</p>
            <div className="flex flex-wrap gap-1 text-xs">
              {[
                `Provider: ${selected.provider}`,
                `Context: ${Math.round(selected.context / 1000)}K tokens`,
                "JSON",
                "Streaming",
                ...(selected.vision ? ["Vision"] : []),
              ].map((b) => (
                <span key={b} className="border px-1.5 py-0.5">
                  {b}
                </span>
              ))}
            </div>
          </div>
          <label className="flex items-start gap-2 text-sm">
            <input
              type="checkbox"
              role="switch"
              checked={fallback}
              onChange={(e) => setFallback(e.target.checked)}
              className="mt-1 h-4 w-4"
            />
            <span>
              <span className="block font-medium">Basculement automatique</span>
              <span className="text-muted-foreground">
                Utiliser automatiquement un modèle alternatif si le modèle principal échoue
              </span>
            </span>
          </label>
          <Button fit disabled={saving} onClick={() => void save()}>
            {saving ? (
              <>
                <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
                Sauvegarde...
              </>
            ) : (
              "Sauvegarder les préférences"
            )}
          </Button>
          <div className="border bg-muted p-3 text-sm">
            <strong>Note:</strong> Pour utiliser les modèles Claude ou Gemini, vous devez configurer les clés API
            correspondantes (ANTHROPIC_API_KEY, GOOGLE_API_KEY) dans les variables d'environnement.
          </div>
        </div>
      )}
    </SectionCard>
  );
}
