// The custom themes: list, editor, activation and deletion, all through the core's themes store.
import { Check, Palette, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";

import { BridgeError } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { toast } from "@/ui/toaster";

import { SectionCard } from "./section-card";
import { ThemeEditorDialog, type EditorValue } from "./theme-editor-dialog";
import { startColours, themeKeys, themeOperations, useThemeStore, type UserTheme } from "./use-theme-store";

const fresh = (): EditorValue => ({ id: null, name: "", config: { ...startColours } });

export function ThemesCard() {
  const themes = useThemeStore((s) => s.list);
  const [loading, setLoading] = useState(true);
  const [editor, setEditor] = useState<EditorValue>(fresh);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    void themeOperations
      .fetchThemes()
      .catch(() => undefined)
      .finally(() => setLoading(false));
  }, []);

  const save = async (value: EditorValue) => {
    if (value.name.trim() === "") {
      toast.error("Veuillez entrer un nom pour le thème");
      return;
    }
    try {
      if (value.id) {
        await themeOperations.updateTheme(value.id, value.name, value.config);
        toast.success("Thème mis à jour avec succès");
      } else {
        await themeOperations.createTheme(value.name, value.config);
        toast.success("Thème créé avec succès");
      }
      setOpen(false);
      setEditor(fresh());
    } catch (error) {
      toast.error(
        error instanceof BridgeError && error.code === "23505"
          ? "Un thème avec ce nom existe déjà"
          : "Erreur lors de l'enregistrement du thème",
      );
    }
  };

  const activate = async (theme: UserTheme) => {
    try {
      await themeOperations.activateTheme(theme.id);
      toast.success("Thème activé avec succès");
    } catch {
      toast.error("Erreur lors de l'activation du thème");
    }
  };

  const remove = async (theme: UserTheme) => {
    try {
      await themeOperations.deleteTheme(theme.id);
      toast.success("Thème supprimé avec succès");
    } catch {
      toast.error("Erreur lors de la suppression du thème");
    }
  };

  return (
    <SectionCard
      id="appearance"
      title="Thèmes personnalisés"
      description="Créez et gérez vos thèmes de couleurs personnalisés"
    >
      <Button
        onClick={() => {
          setEditor(fresh());
          setOpen(true);
        }}
      >
        Créer un nouveau thème
      </Button>
      {loading && themes.length === 0 ? (
        <p className="text-sm text-muted-foreground">Chargement des thèmes...</p>
      ) : themes.length === 0 ? (
        <p className="text-sm text-muted-foreground">Aucun thème personnalisé. Créez votre premier thème !</p>
      ) : (
        <ul className="space-y-2" aria-label="Thèmes">
          {themes.map((theme) => (
            <li key={theme.id} className="flex flex-wrap items-center gap-3 border p-3" data-theme-name={theme.name}>
              <Palette className="h-4 w-4" aria-hidden="true" />
              <span className="font-medium">{theme.name}</span>
              {theme.is_active ? (
                <span className="inline-flex items-center gap-1 border px-2 py-0.5 text-xs">
                  <Check className="h-3 w-3" aria-hidden="true" />
                  Actif
                </span>
              ) : null}
              <span className="flex gap-1">
                {themeKeys.slice(0, 5).map((key) => (
                  <span
                    key={key}
                    title={theme.theme_config[key]}
                    className="inline-block h-5 w-5 border"
                    style={{ backgroundColor: theme.theme_config[key] }}
                  />
                ))}
              </span>
              <span className="ml-auto flex gap-2">
                {!theme.is_active ? (
                  <Button fit variant="outline" onClick={() => void activate(theme)}>
                    Activer
                  </Button>
                ) : null}
                <Button
                  fit
                  variant="outline"
                  onClick={() => {
                    setEditor({ id: theme.id, name: theme.name, config: { ...startColours, ...theme.theme_config } });
                    setOpen(true);
                  }}
                >
                  Modifier
                </Button>
                <Button fit variant="outline" aria-label="Supprimer" onClick={() => void remove(theme)}>
                  <Trash2 className="h-4 w-4" aria-hidden="true" />
                </Button>
              </span>
            </li>
          ))}
        </ul>
      )}
      <div className="border bg-muted p-3 text-sm">
        <strong>Astuce:</strong> Créez des thèmes personnalisés en ajustant les couleurs selon vos préférences. Les
        thèmes utilisent le système de couleurs de l'application et s'appliquent à toute l'application.
      </div>
      <ThemeEditorDialog open={open} value={editor} onOpenChange={setOpen} onSave={save} />
    </SectionCard>
  );
}
