// The template form, in a dialog: "Informations", "Structure" and "Génération IA". Checking the
// fields and generating are the core's; the form keeps its values while the dialog is open.
import { Plus, Sparkles, X } from "lucide-react";
import { useEffect, useState } from "react";

import { messageOf } from "@/lib/bridge";
import { Button } from "@/ui/button";
import { Dialog, DialogContent, DialogFooter } from "@/ui/dialog";
import { toast } from "@/ui/toaster";

import { StructureEditor } from "./structure-editor";
import { CATEGORIES, COLORS, COMPLEXITIES, ICONS } from "./template-look";
import { templateOperations, type ProjectTemplate, type TemplateFields, type TemplateStructure } from "./use-template-store";

type Tab = "info" | "structure" | "ai";
const EMPTY: TemplateStructure = { folders: [], tasks: [], notes: [], checklist: [] };
const input = "h-9 w-full border bg-background px-3 text-sm";

interface Values {
  name: string;
  description: string;
  category: string;
  icon: string;
  color: string;
  complexity: string;
  duration: string;
  tags: string[];
  isPublic: boolean;
  structure: TemplateStructure;
  aiPrompt: string;
}

function valuesOf(t: ProjectTemplate | null): Values {
  return {
    name: t?.name ?? "",
    description: t?.description ?? "",
    category: t?.category ?? "custom",
    icon: t?.icon ?? "FileText",
    color: t?.color ?? "#6366f1",
    complexity: t?.complexity_estimate ?? "medium",
    duration: String(t?.duration_estimate ?? 30),
    tags: t?.tags ?? [],
    isPublic: t?.is_public ?? false,
    structure: { ...EMPTY, ...(t?.structure ?? {}) },
    aiPrompt: t?.ai_prompt ?? "",
  };
}

export function TemplateForm({ open, template, onClose }: { open: boolean; template: ProjectTemplate | null; onClose: () => void }) {
  const [v, setV] = useState<Values>(() => valuesOf(template));
  const [tab, setTab] = useState<Tab>("info");
  const [tag, setTag] = useState("");
  const [project, setProject] = useState("");
  const [generating, setGenerating] = useState(false);
  useEffect(() => {
    if (!open) return;
    setV(valuesOf(template));
    setTab("info");
    setProject("");
  }, [open, template]);
  const set = (change: Partial<Values>) => setV((old) => ({ ...old, ...change }));

  const addTag = () => {
    const t = tag.trim();
    if (t && !v.tags.includes(t)) set({ tags: [...v.tags, t] });
    setTag("");
  };

  const generate = async () => {
    if (!project.trim()) {
      toast.error("Veuillez décrire votre projet");
      return;
    }
    setGenerating(true);
    try {
      const duration = Number.parseInt(v.duration, 10);
      const made = await templateOperations.generateTemplate(project, v.category, v.complexity, Number.isFinite(duration) ? duration : 30);
      setV((old) => ({
        ...old,
        name: made.name ?? old.name,
        description: made.description ?? old.description,
        structure: made.structure ? { ...EMPTY, ...made.structure } : old.structure,
        tags: made.tags ?? old.tags,
        complexity: made.complexity_estimate ?? old.complexity,
        duration: made.duration_estimate ? String(made.duration_estimate) : old.duration,
      }));
      toast.success("Template généré par l'IA!");
    } catch (error) {
      toast.error("Erreur lors de la génération IA", { description: messageOf(error) });
    } finally {
      setGenerating(false);
    }
  };

  const save = async () => {
    if (!v.name.trim()) {
      toast.error("Le nom est requis");
      return;
    }
    const duration = Number.parseInt(v.duration, 10);
    const fields: TemplateFields = {
      name: v.name.trim(),
      description: v.description.trim(),
      category: v.category,
      icon: v.icon,
      color: v.color,
      complexity_estimate: v.complexity,
      duration_estimate: Number.isFinite(duration) ? duration : undefined,
      tags: v.tags,
      is_public: v.isPublic,
      structure: v.structure,
      ai_prompt: v.aiPrompt || undefined,
    };
    try {
      if (template) {
        await templateOperations.updateTemplate(template.id, fields);
        toast.success("Template mis à jour");
      } else {
        await templateOperations.addTemplate(fields);
        toast.success("Template créé");
      }
      onClose();
    } catch (error) {
      toast.error("Erreur lors de la sauvegarde", { description: messageOf(error) });
    }
  };

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent
        className="max-w-2xl"
        title={template ? "Modifier le Template" : "Créer un Template"}
        description={template ? "Modifiez les détails de votre template" : "Créez un nouveau template personnalisé ou générez-en un avec l'IA"}
      >
        <div role="tablist" className="flex gap-1 border-b">
          {([["info", "Informations"], ["structure", "Structure"], ["ai", "Génération IA"]] as [Tab, string][]).map(([id, label]) => (
            <button key={id} type="button" role="tab" aria-selected={tab === id} onClick={() => setTab(id)}
              className={`px-3 py-1.5 text-sm ${tab === id ? "border-b-2 border-foreground font-medium" : "text-muted-foreground"}`}>
              {label}
            </button>
          ))}
        </div>
        {tab === "info" ? (
          <div className="space-y-3">
            <label className="block space-y-1 text-sm">
              <span className="font-medium">Nom *</span>
              <input className={input} placeholder="Ex: Site Web Full Stack" value={v.name} onChange={(e) => set({ name: e.target.value })} />
            </label>
            <label className="block space-y-1 text-sm">
              <span className="font-medium">Catégorie *</span>
              <select className={input} value={v.category} onChange={(e) => set({ category: e.target.value })}>
                {CATEGORIES.map(([value, label]) => <option key={value} value={value}>{label}</option>)}
              </select>
            </label>
            <label className="block space-y-1 text-sm">
              <span className="font-medium">Description</span>
              <textarea className={`${input} h-20 py-2`} placeholder="Description du template..." value={v.description} onChange={(e) => set({ description: e.target.value })} />
            </label>
            <label className="block space-y-1 text-sm">
              <span className="font-medium">Icône</span>
              <select className={input} value={v.icon} onChange={(e) => set({ icon: e.target.value })}>
                {Object.keys(ICONS).map((name) => <option key={name} value={name}>{name}</option>)}
              </select>
            </label>
            <div className="space-y-1 text-sm">
              <span className="font-medium">Couleur</span>
              <div className="flex flex-wrap gap-2">
                {COLORS.map((c) => (
                  <button key={c} type="button" aria-label={c} aria-pressed={v.color === c} onClick={() => set({ color: c })}
                    className={`h-7 w-7 rounded-full ${v.color === c ? "ring-2 ring-offset-2 ring-foreground" : ""}`} style={{ backgroundColor: c }} />
                ))}
              </div>
            </div>
            <div className="grid grid-cols-2 gap-3">
              <label className="block space-y-1 text-sm">
                <span className="font-medium">Complexité</span>
                <select className={input} value={v.complexity} onChange={(e) => set({ complexity: e.target.value })}>
                  {COMPLEXITIES.map(([value, label]) => <option key={value} value={value}>{label}</option>)}
                </select>
              </label>
              <label className="block space-y-1 text-sm">
                <span className="font-medium">Durée estimée (jours)</span>
                <input className={input} type="number" min={1} value={v.duration} onChange={(e) => set({ duration: e.target.value })} />
              </label>
            </div>
            <div className="space-y-1 text-sm">
              <span className="font-medium">Tags</span>
              <div className="flex gap-2">
                <input className={input} placeholder="Ajouter un tag..." value={tag} onChange={(e) => setTag(e.target.value)}
                  onKeyDown={(e) => { if (e.key === "Enter") { e.preventDefault(); addTag(); } }} />
                <button type="button" aria-label="Ajouter le tag" className="border px-3 hover:bg-accent" onClick={addTag}><Plus className="h-4 w-4" /></button>
              </div>
              <div className="flex flex-wrap gap-1">
                {v.tags.map((t) => (
                  <span key={t} className="flex items-center gap-1 rounded border px-1.5 py-0.5 text-xs">
                    {t}
                    <button type="button" aria-label={`Retirer ${t}`} onClick={() => set({ tags: v.tags.filter((x) => x !== t) })}><X className="h-3 w-3" /></button>
                  </span>
                ))}
              </div>
            </div>
            <label className="flex items-center gap-2 text-sm">
              <input type="checkbox" role="switch" checked={v.isPublic} onChange={(e) => set({ isPublic: e.target.checked })} />
              Rendre ce template public
            </label>
          </div>
        ) : null}
        {tab === "structure" ? <StructureEditor value={v.structure} onChange={(structure) => set({ structure })} /> : null}
        {tab === "ai" ? (
          <div className="space-y-3 text-sm">
            <label className="block space-y-1">
              <span className="font-medium">Décrivez votre projet</span>
              <textarea className={`${input} h-28 py-2`} value={project} onChange={(e) => setProject(e.target.value)}
                placeholder="Ex: Je veux créer un site web e-commerce avec panier, paiement Stripe, et backoffice admin..." />
            </label>
            <Button fit disabled={generating || !project.trim()} onClick={() => void generate()}>
              <Sparkles className="h-4 w-4" /> {generating ? "Génération en cours..." : "Générer avec l'IA"}
            </Button>
            <p className="text-muted-foreground">L'IA générera automatiquement la structure complète du template: dossiers, tâches, notes et checklist.</p>
            <label className="block space-y-1">
              <span className="font-medium">Prompt IA personnalisé (optionnel)</span>
              <textarea className={`${input} h-20 py-2`} placeholder="Instructions personnalisées pour la génération IA..." value={v.aiPrompt} onChange={(e) => set({ aiPrompt: e.target.value })} />
            </label>
          </div>
        ) : null}
        <DialogFooter>
          <Button fit variant="outline" onClick={onClose}>Annuler</Button>
          <Button fit onClick={() => void save()}>{template ? "Mettre à jour" : "Créer"}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
