// The board's filter bar: search, and a panel of priority, AI, overdue and tag filters.
import { Filter, X } from "lucide-react";

import type { TaskPriority } from "@/planning/use-task-store";
import { Button } from "@/ui/button";
import { Popover, PopoverContent, PopoverTrigger } from "@/ui/popover";

import { filterCount, noFilters, type BoardFilters } from "./board-layout";

const priorityChoices: [TaskPriority, string, string][] = [
  ["low", "Basse", "text-slate-500"],
  ["medium", "Moyenne", "text-yellow-600"],
  ["high", "Haute", "text-red-600"],
];

const toggle = <T,>(list: T[], value: T) => (list.includes(value) ? list.filter((v) => v !== value) : [...list, value]);

export function BoardFilterBar({ filters, onChange, tags }: { filters: BoardFilters; onChange: (f: BoardFilters) => void; tags: string[] }) {
  const count = filterCount(filters);
  const set = (patch: Partial<BoardFilters>) => onChange({ ...filters, ...patch });
  return (
    <div className="flex flex-wrap items-center gap-2">
      <div className="relative w-72">
        <input type="search" aria-label="Rechercher des tâches..." placeholder="Rechercher des tâches..." value={filters.search}
          onChange={(e) => set({ search: e.target.value })} className="h-9 w-full border border-input bg-background px-3 pr-8 text-sm" />
        {filters.search ? (
          <button type="button" aria-label="Effacer la recherche" className="absolute top-2 right-2" onClick={() => set({ search: "" })}>
            <X className="h-4 w-4" />
          </button>
        ) : null}
      </div>
      <Popover>
        <PopoverTrigger className="inline-flex h-9 items-center gap-2 border px-3 text-sm">
          <Filter className="h-4 w-4" aria-hidden="true" />Filtres
          {count > 0 ? <span className="bg-foreground px-1.5 text-xs text-background">{count}</span> : null}
        </PopoverTrigger>
        <PopoverContent className="w-72 space-y-3" align="start" label="Filtres">
          <div className="flex items-center justify-between">
            <h4 className="font-semibold">Filtres</h4>
            {count > 0 ? <button type="button" className="text-xs underline" onClick={() => onChange(noFilters)}>Réinitialiser</button> : null}
          </div>
          <fieldset className="space-y-1">
            <legend className="text-sm font-medium">Priorité</legend>
            {priorityChoices.map(([p, label, color]) => (
              <label key={p} className={`flex items-center gap-2 text-sm ${color}`}>
                <input type="checkbox" checked={filters.priorities.includes(p)} onChange={() => set({ priorities: toggle(filters.priorities, p) })} />{label}
              </label>
            ))}
          </fieldset>
          <fieldset className="space-y-1">
            <legend className="text-sm font-medium">Tâches IA</legend>
            <label className="flex items-center gap-2 text-sm">
              <input type="checkbox" checked={filters.aiOnly} onChange={(e) => set({ aiOnly: e.target.checked })} />Générées par IA uniquement
            </label>
          </fieldset>
          <fieldset className="space-y-1">
            <legend className="text-sm font-medium">Date d'échéance</legend>
            <label className="flex items-center gap-2 text-sm">
              <input type="checkbox" checked={filters.overdue} onChange={(e) => set({ overdue: e.target.checked })} />En retard uniquement
            </label>
          </fieldset>
          {tags.length > 0 ? (
            <fieldset className="space-y-1">
              <legend className="text-sm font-medium">Tags</legend>
              {tags.map((t) => (
                <label key={t} className="flex items-center gap-2 text-sm">
                  <input type="checkbox" checked={filters.tags.includes(t)} onChange={() => set({ tags: toggle(filters.tags, t) })} />#{t}
                </label>
              ))}
            </fieldset>
          ) : null}
        </PopoverContent>
      </Popover>
      {count > 0 ? <Button fit variant="ghost" onClick={() => onChange(noFilters)}>Effacer</Button> : null}
    </div>
  );
}
