// The "Structure" tab of the template form: folders, tasks, notes and checklist rows, each list
// with "Ajouter" and a delete button per row.
import { Plus, Trash2 } from "lucide-react";
import type { ReactNode } from "react";

import type { TemplateStructure } from "./use-template-store";

const input = "h-8 w-full border bg-background px-2 text-sm";

function Section({ title, onAdd, children }: { title: string; onAdd: () => void; children: ReactNode }) {
  return (
    <section aria-label={title} className="space-y-2">
      <div className="flex items-center justify-between">
        <h4 className="text-sm font-semibold">{title}</h4>
        <button type="button" className="flex items-center gap-1 border px-2 py-1 text-xs hover:bg-accent" onClick={onAdd}>
          <Plus className="h-3 w-3" /> Ajouter
        </button>
      </div>
      {children}
    </section>
  );
}

function Remove({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" aria-label="Supprimer" className="p-1 text-muted-foreground hover:text-red-600" onClick={onClick}>
      <Trash2 className="h-4 w-4" />
    </button>
  );
}

export function StructureEditor({ value, onChange }: { value: TemplateStructure; onChange: (next: TemplateStructure) => void }) {
  const set = <K extends keyof TemplateStructure>(key: K, list: TemplateStructure[K]) => onChange({ ...value, [key]: list });
  const edit = <K extends keyof TemplateStructure>(key: K, i: number, item: TemplateStructure[K][number]) =>
    set(key, value[key].map((x, j) => (j === i ? item : x)) as TemplateStructure[K]);
  const drop = <K extends keyof TemplateStructure>(key: K, i: number) => set(key, value[key].filter((_, j) => j !== i) as TemplateStructure[K]);
  return (
    <div className="space-y-4">
      <Section title="Dossiers" onAdd={() => set("folders", [...value.folders, { name: "Nouveau dossier" }])}>
        {value.folders.map((f, i) => (
          <div key={i} className="flex gap-2">
            <input className={input} placeholder="Nom du dossier" value={f.name} onChange={(e) => edit("folders", i, { ...f, name: e.target.value })} />
            <Remove onClick={() => drop("folders", i)} />
          </div>
        ))}
      </Section>
      <Section title="Tâches" onAdd={() => set("tasks", [...value.tasks, { title: "Nouvelle tâche", priority: "medium" }])}>
        {value.tasks.map((t, i) => (
          <div key={i} className="space-y-1 border p-2">
            <div className="flex gap-2">
              <input className={input} placeholder="Titre de la tâche" value={t.title} onChange={(e) => edit("tasks", i, { ...t, title: e.target.value })} />
              <select
                aria-label="Priorité"
                className="h-8 border bg-background px-1 text-sm"
                value={t.priority ?? "medium"}
                onChange={(e) => edit("tasks", i, { ...t, priority: e.target.value as "low" | "medium" | "high" })}
              >
                <option value="low">Basse</option>
                <option value="medium">Moyenne</option>
                <option value="high">Haute</option>
              </select>
              <Remove onClick={() => drop("tasks", i)} />
            </div>
            <textarea className={`${input} h-14`} placeholder="Description..." value={t.description ?? ""} onChange={(e) => edit("tasks", i, { ...t, description: e.target.value })} />
          </div>
        ))}
      </Section>
      <Section title="Notes" onAdd={() => set("notes", [...value.notes, { title: "Nouvelle note" }])}>
        {value.notes.map((n, i) => (
          <div key={i} className="space-y-1 border p-2">
            <div className="flex gap-2">
              <input className={input} placeholder="Titre de la note" value={n.title} onChange={(e) => edit("notes", i, { ...n, title: e.target.value })} />
              <Remove onClick={() => drop("notes", i)} />
            </div>
            <textarea className={`${input} h-14`} placeholder="Contenu (Markdown supporté)..." value={n.content ?? ""} onChange={(e) => edit("notes", i, { ...n, content: e.target.value })} />
          </div>
        ))}
      </Section>
      <Section title="Checklist" onAdd={() => set("checklist", [...value.checklist, ""])}>
        {value.checklist.map((c, i) => (
          <div key={i} className="flex gap-2">
            <input className={input} placeholder="Item de checklist" value={c} onChange={(e) => edit("checklist", i, e.target.value)} />
            <Remove onClick={() => drop("checklist", i)} />
          </div>
        ))}
      </Section>
    </div>
  );
}
