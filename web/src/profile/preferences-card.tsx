// The account's preferences, stored whole in the profile.
import { useEffect, useState } from "react";

import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

import { profileClient, type Preferences } from "./profile-bridge";
import { CheckBox, SectionCard } from "./section-card";

/** A labelled drop-down with a placeholder entry that cannot be chosen. */
function Choice({
  id,
  label,
  placeholder,
  value,
  options,
  onChange,
}: {
  id: string;
  label: string;
  placeholder: string;
  value: string;
  options: [string, string][];
  onChange: (value: string) => void;
}) {
  return (
    <>
      <label htmlFor={id} className="block text-sm font-medium">
        {label}
      </label>
      <select
        id={id}
        className="flex h-9 w-full border border-input bg-background px-3 py-1 text-sm"
        value={value}
        onChange={(e) => onChange(e.target.value)}
      >
        <option value="" disabled>
          {placeholder}
        </option>
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </>
  );
}

export function PreferencesCard() {
  const [prefs, setPrefs] = useState<Preferences | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    profileClient.loadPreferences().then(
      ({ preferences, failed }) => {
        if (!live) return;
        setPrefs(preferences);
        if (failed) toast.error("Erreur lors du chargement des préférences. Valeurs par défaut utilisées.");
      },
      () => {
        if (live) toast.error("Erreur lors du chargement des préférences. Valeurs par défaut utilisées.");
      },
    );
    return () => {
      live = false;
    };
  }, []);

  if (!prefs) {
    return (
      <SectionCard id="preferences" title="Préférences" description="Personnalisez votre expérience avec Brindle">
        <p className="text-sm text-muted-foreground">Chargement...</p>
      </SectionCard>
    );
  }

  const notify = (key: keyof Preferences["notifications"], value: boolean) =>
    setPrefs({ ...prefs, notifications: { ...prefs.notifications, [key]: value } });
  const display = <K extends keyof Preferences["display"]>(key: K, value: Preferences["display"][K]) =>
    setPrefs({ ...prefs, display: { ...prefs.display, [key]: value } });

  const save = async () => {
    setSaving(true);
    try {
      setPrefs(await profileClient.savePreferences(prefs));
      toast.success("Préférences enregistrées avec succès");
    } catch {
      toast.error("Erreur lors de l'enregistrement des préférences");
    } finally {
      setSaving(false);
    }
  };

  return (
    <SectionCard id="preferences" title="Préférences" description="Personnalisez votre expérience avec Brindle">
      <div className="space-y-2">
        <Choice
          id="pref-language"
          label="Langue"
          placeholder="Sélectionner une langue"
          value={prefs.language}
          options={[
            ["fr", "Français"],
            ["en", "English"],
          ]}
          onChange={(v) => setPrefs({ ...prefs, language: v === "en" ? "en" : "fr" })}
        />
        <p className="text-xs text-muted-foreground">La langue de l'interface utilisateur</p>
      </div>
      <fieldset className="space-y-2">
        <legend className="text-sm font-medium">Intelligence Artificielle</legend>
        <CheckBox
          id="pref-ai"
          label="Activer les suggestions IA"
          checked={prefs.ai_suggestions}
          onChange={(v) => setPrefs({ ...prefs, ai_suggestions: v })}
        />
        <p className="text-xs text-muted-foreground">Active les suggestions intelligentes pour les tâches et notes</p>
      </fieldset>
      <fieldset className="space-y-2">
        <legend className="text-sm font-medium">Notifications</legend>
        <CheckBox id="pref-email" label="Notifications par email" checked={prefs.notifications.email} onChange={(v) => notify("email", v)} />
        <CheckBox
          id="pref-push"
          label="Notifications push (si disponibles)"
          checked={prefs.notifications.push}
          onChange={(v) => notify("push", v)}
        />
        <CheckBox
          id="pref-reminders"
          label="Rappels de tâches"
          checked={prefs.notifications.task_reminders}
          onChange={(v) => notify("task_reminders", v)}
        />
        <CheckBox
          id="pref-weekly"
          label="Résumé hebdomadaire"
          checked={prefs.notifications.weekly_summary}
          onChange={(v) => notify("weekly_summary", v)}
        />
      </fieldset>
      <fieldset className="space-y-2">
        <legend className="text-sm font-medium">Affichage</legend>
        <CheckBox id="pref-compact" label="Mode compact" checked={prefs.display.compact_mode} onChange={(v) => display("compact_mode", v)} />
        <CheckBox
          id="pref-completed"
          label="Afficher les tâches terminées"
          checked={prefs.display.show_completed}
          onChange={(v) => display("show_completed", v)}
        />
        <Choice
          id="pref-view"
          label="Vue par défaut"
          placeholder="Sélectionner une vue"
          value={prefs.display.default_view}
          options={[
            ["dashboard", "Tableau de bord"],
            ["tasks", "Tâches"],
            ["notes", "Notes"],
          ]}
          onChange={(v) => display("default_view", v as Preferences["display"]["default_view"])}
        />
      </fieldset>
      <Button fit onClick={() => void save()} disabled={saving}>
        {saving ? "Enregistrement..." : "Enregistrer les préférences"}
      </Button>
    </SectionCard>
  );
}
