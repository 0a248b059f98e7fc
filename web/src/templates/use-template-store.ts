// useTemplateStore: the template store of the core, mirrored (templates with the user's
// favourites and usage). Operations are plugin:templates|* calls.
import { invoke } from "@/lib/bridge";
import { createMirror, useMirror, type StoreState } from "@/store/mirror";

export type Complexity = "simple" | "medium" | "complex";

export interface TemplateStructure {
  folders: { name: string; description?: string }[];
  tasks: { title: string; description?: string; priority?: "low" | "medium" | "high"; status?: string; tags?: string[] }[];
  notes: { title: string; content?: string; tags?: string[] }[];
  checklist: string[];
}

export interface ProjectTemplate {
  id: string;
  user_id?: string;
  name: string;
  description?: string;
  category?: string;
  icon?: string;
  color?: string;
  structure?: TemplateStructure;
  tags?: string[];
  ai_prompt?: string;
  complexity_estimate?: string;
  duration_estimate?: number;
  is_public?: boolean;
  is_predefined?: boolean;
  is_community?: boolean;
  usage_count?: number;
  favorite_count?: number;
  deleted_at?: string;
  [field: string]: unknown;
}

export interface TemplateFavorite {
  id: string;
  user_id: string;
  template_id: string;
}

export type TemplateFields = Partial<
  Pick<
    ProjectTemplate,
    | "name" | "description" | "category" | "icon" | "color" | "structure" | "tags" | "ai_prompt"
    | "complexity_estimate" | "duration_estimate" | "is_public"
  >
>;

type TemplateState = StoreState<ProjectTemplate> & { favorites?: TemplateFavorite[] };
const noFavorites: TemplateFavorite[] = [];

const mirror = createMirror<ProjectTemplate>("templates");

export const templateOperations = {
  fetchTemplates: () => invoke<null>("plugin:templates|fetchTemplates"),
  fetchFavorites: () => invoke<null>("plugin:templates|fetchFavorites"),
  addTemplate: (template: TemplateFields) => invoke<string>("plugin:templates|addTemplate", { template }),
  updateTemplate: (id: string, changes: TemplateFields) => invoke<null>("plugin:templates|updateTemplate", { id, changes }),
  deleteTemplate: (id: string) => invoke<null>("plugin:templates|deleteTemplate", { id }),
  toggleFavorite: (templateId: string) => invoke<null>("plugin:templates|toggleFavorite", { templateId }),
  applyTemplate: (templateId: string, folderId?: string) => invoke<string[]>("plugin:templates|applyTemplate", { templateId, folderId }),
  duplicateTemplate: (id: string) => invoke<string>("plugin:templates|duplicateTemplate", { id }),
  exportTemplate: (id: string) => invoke<string>("plugin:templates|exportTemplate", { id }),
  importTemplate: (text: string) => invoke<string>("plugin:templates|importTemplate", { text }),
  generateTemplate: (projectDescription: string, category: string, complexity: string, duration: number) =>
    invoke<TemplateFields>("plugin:templates|generateTemplate", { projectDescription, category, complexity, duration }),
  syncTemplates: () => invoke<null>("plugin:templates|syncTemplates"),
};

export function useTemplateStore<S>(
  select: (state: TemplateState & { templates: ProjectTemplate[]; favorites: TemplateFavorite[] }) => S,
): S {
  return useMirror(mirror, (s) => {
    const t = s as TemplateState;
    return select({ ...t, templates: t.list, favorites: t.favorites ?? noFavorites });
  });
}
