// What the template page shows for a template's values: labels, badges, icons, colours, and the
// page's filter over the templates already loaded.
import {
  Award, BookOpen, Briefcase, Calendar, Code2, FileText, Globe, Rocket, Smartphone, TrendingUp, Users, Video,
  type LucideIcon,
} from "lucide-react";

import type { ProjectTemplate } from "./use-template-store";

export const CATEGORIES: [string, string][] = [
  ["web", "Web"],
  ["mobile", "Mobile"],
  ["marketing", "Marketing"],
  ["research", "Recherche"],
  ["content", "Contenu"],
  ["event", "Événement"],
  ["product", "Produit"],
  ["custom", "Custom"],
];
export const categoryLabel = (value?: string) => CATEGORIES.find(([v]) => v === value)?.[1] ?? value ?? "";

export const COMPLEXITIES: [string, string][] = [
  ["simple", "Simple"],
  ["medium", "Moyenne"],
  ["complex", "Complexe"],
];
export const complexityBadge = (value?: string) =>
  value === "simple" ? "bg-green-100 text-green-800" : value === "medium" ? "bg-yellow-100 text-yellow-800" : value === "complex" ? "bg-red-100 text-red-800" : "bg-gray-100 text-gray-800";

export const ICONS: Record<string, LucideIcon> = {
  FileText, Globe, Smartphone, TrendingUp, BookOpen, Code2, Video, Calendar, Rocket, Award, Users, Briefcase,
};
export const iconOf = (name?: string): LucideIcon => (name && ICONS[name]) || FileText;

export const COLORS = ["#3b82f6", "#10b981", "#f59e0b", "#8b5cf6", "#ec4899", "#06b6d4", "#14b8a6", "#ef4444", "#6366f1", "#84cc16"];

export type TemplateTab = "all" | "predefined" | "community" | "my" | "favorites";
export interface TemplateFilter {
  search: string;
  category: string;
  complexity: string;
  tab: TemplateTab;
}

export function filterTemplates(list: ProjectTemplate[], f: TemplateFilter, favorites: Set<string>): ProjectTemplate[] {
  const needle = f.search.trim().toLowerCase();
  return list.filter((t) => {
    if (t.deleted_at) return false;
    if (needle) {
      const hay = [t.name, t.description ?? "", ...(t.tags ?? [])].map((s) => s.toLowerCase());
      if (!hay.some((s) => s.includes(needle))) return false;
    }
    if (f.category !== "all" && t.category !== f.category) return false;
    if (f.complexity !== "all" && t.complexity_estimate !== f.complexity) return false;
    if (f.tab === "predefined") return t.is_predefined === true;
    if (f.tab === "community") return t.is_community === true;
    if (f.tab === "my") return !t.is_predefined && !t.is_community;
    if (f.tab === "favorites") return favorites.has(t.id);
    return true;
  });
}

/** The signed-in user may change only their own templates, never an official or community one. */
export const isOwn = (t: ProjectTemplate, userId: string | null) =>
  !!userId && t.user_id === userId && !t.is_predefined && !t.is_community;
