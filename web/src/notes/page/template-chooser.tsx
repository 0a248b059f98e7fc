// The note-template chooser: one card per template, each with a preview of its body.
import { Calendar, Check, Code, Eye, FileText, FolderKanban, Lightbulb, Users, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import Markdown from "react-markdown";
import remarkGfm from "remark-gfm";

import { Button } from "@/ui/button";
import { Dialog, DialogContent } from "@/ui/dialog";

import { noteTemplates, type NoteTemplate } from "./note-templates-bridge";

const icons: Record<string, LucideIcon> = {
  blank: FileText,
  meeting: Users,
  brainstorming: Lightbulb,
  dev: Code,
  project: FolderKanban,
  "daily-log": Calendar,
};

const markdownClass =
  "max-h-[50vh] space-y-2 overflow-y-auto text-sm [&_h1]:text-xl [&_h1]:font-bold [&_h2]:text-lg [&_h2]:font-semibold [&_h3]:font-semibold " +
  "[&_ul]:list-disc [&_ul]:pl-5 [&_ol]:list-decimal [&_ol]:pl-5 [&_pre]:bg-muted [&_pre]:p-2 [&_table]:border [&_th]:border [&_th]:px-2 [&_td]:border [&_td]:px-2";

function TemplatePreview({ template, onUse }: { template: NoteTemplate; onUse: () => void }) {
  return (
    <section data-template-preview={template.id} className="flex min-w-0 flex-col gap-3 border p-4">
      <div className="flex items-start justify-between gap-2">
        <div>
          <h3 className="font-semibold">{template.name}</h3>
          <p className="text-sm text-muted-foreground">{template.description}</p>
        </div>
        <Button fit onClick={onUse}>Utiliser ce modèle</Button>
      </div>
      <div className={markdownClass}>
        {template.body ? <Markdown remarkPlugins={[remarkGfm]}>{template.body}</Markdown> : <p className="text-muted-foreground">Note vierge - Commencez à écrire librement</p>}
      </div>
    </section>
  );
}

export function TemplateChooser({ open, onOpenChange, onChoose }: { open: boolean; onOpenChange: (open: boolean) => void; onChoose: (t: NoteTemplate) => void }) {
  const [templates, setTemplates] = useState<NoteTemplate[]>([]);
  const [previewed, setPreviewed] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    setPreviewed(null);
    // Made afresh at each opening: the dates in them are today's.
    noteTemplates().then(setTemplates, (error: unknown) => console.error("[Notes] templates could not be made:", error));
  }, [open]);

  const choose = (t: NoteTemplate) => {
    onOpenChange(false);
    onChoose(t);
  };
  const preview = templates.find((t) => t.id === previewed) ?? null;

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent title="Choisir un modèle de note" description="Sélectionnez un modèle pour démarrer rapidement ou créez une note vierge"
        className={preview ? "max-w-5xl" : "max-w-2xl"}>
        <div className={`grid gap-4 ${preview ? "md:grid-cols-2" : ""}`}>
          <ul className="grid gap-2 sm:grid-cols-2">
            {templates.map((t) => {
              const Icon = icons[t.id] ?? FileText;
              const shown = t.id === previewed;
              return (
                <li key={t.id} data-template={t.id}>
                  <div role="button" tabIndex={0} onClick={() => choose(t)} onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && choose(t)}
                    className={`flex h-full cursor-pointer items-start gap-3 border p-3 hover:bg-accent ${shown ? "border-primary" : ""}`}>
                    <Icon className="mt-0.5 h-5 w-5 shrink-0" aria-hidden="true" />
                    <span className="min-w-0 flex-1">
                      <span className="block font-medium">{t.name}</span>
                      <span className="block text-xs text-muted-foreground">{t.description}</span>
                    </span>
                    <button type="button" aria-label={`Aperçu : ${t.name}`} className="p-1 hover:bg-background"
                      onClick={(e) => {
                        e.stopPropagation();
                        setPreviewed(t.id);
                      }}>
                      {shown ? <Check className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
                    </button>
                  </div>
                </li>
              );
            })}
          </ul>
          {preview ? <TemplatePreview template={preview} onUse={() => choose(preview)} /> : null}
        </div>
        <div className="flex items-center justify-between gap-2 text-sm text-muted-foreground">
          <p>
            {preview ? "Cliquez sur un template pour le sélectionner" : (
              <>Cliquez sur l'icône <Eye className="inline h-4 w-4" aria-hidden="true" /> pour voir un aperçu</>
            )}
          </p>
          <Button fit variant="outline" onClick={() => onOpenChange(false)}>Annuler</Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
