// /templates: the templates the user may use, searched and filtered over what is loaded; every
// write and the application of a template go to the core.
import { Loader2, Plus, Search, Upload } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";

import { getUser } from "@/lib/auth-bridge";
import { messageOf } from "@/lib/bridge";
import { folderOperations } from "@/notes/use-folder-store";
import { Button } from "@/ui/button";
import { ConfirmDeleteDialog } from "@/ui/confirm-delete-dialog";
import { toast } from "@/ui/toaster";

import { ApplyDialog } from "./apply-dialog";
import { TemplateCard } from "./template-card";
import { TemplateForm } from "./template-form";
import { CATEGORIES, COMPLEXITIES, filterTemplates, isOwn, type TemplateTab } from "./template-look";
import { templateOperations, useTemplateStore, type ProjectTemplate } from "./use-template-store";

const TABS: [TemplateTab, string][] = [
  ["all", "Tous"],
  ["predefined", "Officiels"],
  ["community", "Community"],
  ["my", "Mes Templates"],
  ["favorites", "Favoris"],
];

function download(name: string, text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = `${name || "template"}.json`;
  document.body.append(a);
  a.click();
  a.remove();
  URL.revokeObjectURL(url);
}

export function TemplatesPage() {
  const templates = useTemplateStore((s) => s.templates);
  const favorites = useTemplateStore((s) => s.favorites);
  const loading = useTemplateStore((s) => s.loading);
  const [userId, setUserId] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("all");
  const [complexity, setComplexity] = useState("all");
  const [tab, setTab] = useState<TemplateTab>("all");
  const [editing, setEditing] = useState<{ template: ProjectTemplate | null } | null>(null);
  const [applying, setApplying] = useState<ProjectTemplate | null>(null);
  const [deleting, setDeleting] = useState<ProjectTemplate | null>(null);
  const file = useRef<HTMLInputElement>(null);

  useEffect(() => {
    void templateOperations.fetchTemplates().catch(() => undefined);
    void templateOperations.fetchFavorites().catch(() => undefined);
    void folderOperations.fetchFolders().catch(() => undefined);
    getUser().then(({ data }) => setUserId(data.user?.id ?? null), () => undefined);
  }, []);

  const favoriteIds = useMemo(() => new Set(favorites.filter((f) => f.user_id === userId).map((f) => f.template_id)), [favorites, userId]);
  const shown = useMemo(
    () => filterTemplates(templates, { search, category, complexity, tab }, favoriteIds),
    [templates, search, category, complexity, tab, favoriteIds],
  );

  const importFile = async (chosen: File | undefined) => {
    if (!chosen) return;
    try {
      await templateOperations.importTemplate(await chosen.text());
      toast.success("Template importé");
    } catch (error) {
      toast.error("Erreur lors de l'import", { description: messageOf(error) });
    } finally {
      if (file.current) file.current.value = "";
    }
  };

  const actionsFor = (t: ProjectTemplate) => {
    const favorite = favoriteIds.has(t.id);
    const own = isOwn(t, userId);
    return {
      onFavorite: () =>
        templateOperations.toggleFavorite(t.id).then(
          () => toast.success(favorite ? "Retiré des favoris" : "Ajouté aux favoris"),
          () => toast.error("Erreur"),
        ),
      onDuplicate: async () => {
        const id = toast.loading("Duplication...");
        try {
          await templateOperations.duplicateTemplate(t.id);
          toast.success("Template dupliqué", { id });
        } catch {
          toast.error("Erreur lors de la duplication", { id });
        }
      },
      onExport: async () => {
        try {
          download(t.name, await templateOperations.exportTemplate(t.id));
          toast.success("Template exporté");
        } catch {
          toast.error("Erreur lors de l'export");
        }
      },
      onEdit: own ? () => setEditing({ template: t }) : undefined,
      onDelete: own ? () => setDeleting(t) : undefined,
      onUse: () => setApplying(t),
    };
  };

  return (
    <main className="mx-auto max-w-6xl space-y-6 p-6">
      <header className="space-y-1">
        <h1 className="text-3xl font-bold">Templates de Projets</h1>
        <p className="text-muted-foreground">Accélérez vos projets avec des templates pré-configurés</p>
      </header>
      <div className="flex flex-wrap items-center gap-2">
        <div className="relative min-w-56 flex-1">
          <Search className="absolute top-2.5 left-2 h-4 w-4 text-muted-foreground" />
          <input className="h-9 w-full border bg-background pr-2 pl-8 text-sm" placeholder="Rechercher un template..." value={search} onChange={(e) => setSearch(e.target.value)} />
        </div>
        <select aria-label="Catégorie" className="h-9 border bg-background px-2 text-sm" value={category} onChange={(e) => setCategory(e.target.value)}>
          <option value="all">Toutes</option>
          {CATEGORIES.map(([value, label]) => <option key={value} value={value}>{label}</option>)}
        </select>
        <select aria-label="Complexité" className="h-9 border bg-background px-2 text-sm" value={complexity} onChange={(e) => setComplexity(e.target.value)}>
          <option value="all">Toutes</option>
          {COMPLEXITIES.map(([value, label]) => <option key={value} value={value}>{label}</option>)}
        </select>
        <input ref={file} type="file" accept=".json" className="hidden" data-testid="template-file" onChange={(e) => void importFile(e.target.files?.[0])} />
        <Button fit variant="outline" onClick={() => file.current?.click()}>
          <Upload className="h-4 w-4" /> Importer
        </Button>
        <Button fit onClick={() => setEditing({ template: null })}>
          <Plus className="h-4 w-4" /> Nouveau Template
        </Button>
      </div>
      <div role="tablist" className="flex flex-wrap gap-1 border-b">
        {TABS.map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} onClick={() => setTab(id)}
            className={`px-3 py-2 text-sm ${tab === id ? "border-b-2 border-foreground font-medium" : "text-muted-foreground"}`}>
            {label}
          </button>
        ))}
      </div>
      {loading && templates.length === 0 ? (
        <div className="flex items-center justify-center gap-2 p-12 text-muted-foreground">
          <Loader2 className="h-5 w-5 animate-spin" /> Chargement des templates...
        </div>
      ) : shown.length === 0 ? (
        <div className="border border-dashed p-12 text-center">
          <p className="font-medium">Aucun template trouvé</p>
          <p className="text-sm text-muted-foreground">Essayez de modifier vos filtres ou créez un nouveau template</p>
        </div>
      ) : (
        <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-3">
          {shown.map((t) => <TemplateCard key={t.id} template={t} favorite={favoriteIds.has(t.id)} actions={actionsFor(t)} />)}
        </div>
      )}
      <TemplateForm open={editing !== null} template={editing?.template ?? null} onClose={() => setEditing(null)} />
      <ApplyDialog template={applying} onClose={() => setApplying(null)} />
      <ConfirmDeleteDialog
        title="Supprimer le template ?"
        question={`Cette action est irréversible. Le template "${deleting?.name ?? ""}" sera définitivement supprimé.`}
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        onConfirm={async () => {
          if (!deleting) return;
          try {
            await templateOperations.deleteTemplate(deleting.id);
            toast.success("Template supprimé");
          } catch (error) {
            toast.error("Erreur lors de la suppression");
            throw error;
          }
        }}
      />
    </main>
  );
}
