// One template in the grid: its colour and icon, name, badges, figures, and its menu. Only the
// author's own templates offer "Modifier" and "Supprimer".
import { Copy, Download, MoreVertical, Pencil, Star, Trash2 } from "lucide-react";

import { Menu, MenuContent, MenuItem, MenuTrigger } from "@/ui/menu";

import { categoryLabel, complexityBadge, iconOf } from "./template-look";
import type { ProjectTemplate } from "./use-template-store";

export interface TemplateCardActions {
  onFavorite: () => void;
  onDuplicate: () => void;
  onExport: () => void;
  onEdit?: () => void;
  onDelete?: () => void;
  onUse: () => void;
}

export function TemplateCard({ template: t, favorite, actions }: { template: ProjectTemplate; favorite: boolean; actions: TemplateCardActions }) {
  const color = t.color ?? "#6366f1";
  const Icon = iconOf(t.icon);
  const tags = t.tags ?? [];
  return (
    <article aria-label={t.name} data-template={t.name} className="flex flex-col overflow-hidden border bg-card shadow-sm">
      <div className="h-1.5" style={{ backgroundColor: color }} />
      <div className="flex flex-1 flex-col gap-3 p-4">
        <div className="flex items-start gap-3">
          <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded" style={{ backgroundColor: `${color}20`, color }}>
            <Icon className="h-5 w-5" />
          </div>
          <div className="min-w-0 flex-1">
            <h3 className="truncate font-semibold">{t.name}</h3>
            <div className="mt-1 flex flex-wrap gap-1 text-xs">
              <span className="rounded bg-muted px-1.5 py-0.5">{categoryLabel(t.category)}</span>
              {t.complexity_estimate ? <span className={`rounded px-1.5 py-0.5 ${complexityBadge(t.complexity_estimate)}`}>{t.complexity_estimate}</span> : null}
              {t.is_predefined ? <span className="rounded bg-blue-100 px-1.5 py-0.5 text-blue-800">Officiel</span> : null}
              {t.is_community ? <span className="rounded bg-purple-100 px-1.5 py-0.5 text-purple-800">Community</span> : null}
            </div>
          </div>
          <Menu>
            <MenuTrigger aria-label="Actions" className="p-1 hover:bg-accent">
              <MoreVertical className="h-4 w-4" />
            </MenuTrigger>
            <MenuContent>
              <MenuItem onSelect={actions.onFavorite}>
                <Star className={`h-4 w-4 ${favorite ? "fill-yellow-400 text-yellow-400" : ""}`} />
                {favorite ? "Retirer des favoris" : "Ajouter aux favoris"}
              </MenuItem>
              <MenuItem onSelect={actions.onDuplicate}>
                <Copy className="h-4 w-4" /> Dupliquer
              </MenuItem>
              <MenuItem onSelect={actions.onExport}>
                <Download className="h-4 w-4" /> Exporter
              </MenuItem>
              {actions.onEdit ? (
                <MenuItem onSelect={actions.onEdit}>
                  <Pencil className="h-4 w-4" /> Modifier
                </MenuItem>
              ) : null}
              {actions.onDelete ? (
                <MenuItem onSelect={actions.onDelete} className="text-red-600">
                  <Trash2 className="h-4 w-4" /> Supprimer
                </MenuItem>
              ) : null}
            </MenuContent>
          </Menu>
        </div>
        {t.description ? <p className="line-clamp-2 text-sm text-muted-foreground">{t.description}</p> : null}
        <div className="flex flex-wrap gap-3 text-xs text-muted-foreground">
          {t.duration_estimate ? <span>{t.duration_estimate}j</span> : null}
          <span data-testid="usage-count">{t.usage_count ?? 0} utilisations</span>
          {(t.favorite_count ?? 0) > 0 ? (
            <span className="flex items-center gap-1">
              <Star className="h-3 w-3" /> {t.favorite_count}
            </span>
          ) : null}
          {favorite ? <Star aria-label="Favori" className="h-3 w-3 fill-yellow-400 text-yellow-400" /> : null}
        </div>
        {tags.length > 0 ? (
          <div className="flex flex-wrap gap-1 text-xs">
            {tags.slice(0, 3).map((tag) => (
              <span key={tag} className="rounded border px-1.5 py-0.5">{tag}</span>
            ))}
            {tags.length > 3 ? <span className="rounded border px-1.5 py-0.5">+{tags.length - 3}</span> : null}
          </div>
        ) : null}
        <button type="button" className="mt-auto h-9 bg-foreground text-sm font-medium text-background hover:opacity-90" onClick={actions.onUse}>
          Utiliser ce template
        </button>
      </div>
    </article>
  );
}
