// The sections of the profile page, in page order, and where each scrolls to.
export interface SectionEntry {
  id: string;
  label: string;
  /** Its label in the narrow-window sheet, when different. */
  sheetLabel?: string;
  destructive?: boolean;
  children?: SectionEntry[];
}

export const sections: SectionEntry[] = [
  { id: "overview", label: "Vue d'ensemble" },
  {
    id: "security",
    label: "Sécurité",
    children: [
      { id: "security-password", label: "Mot de passe" },
      { id: "security-audit", label: "Audit de sécurité" },
      { id: "security-history", label: "Historique d'activité" },
    ],
  },
  {
    id: "ai",
    label: "Intelligence Artificielle",
    children: [
      { id: "ai-keys", label: "Clés API", sheetLabel: "Clés API OpenAI" },
      { id: "ai-models", label: "Modèles IA" },
    ],
  },
  { id: "preferences", label: "Préférences" },
  { id: "updates", label: "Mises a jour" },
  { id: "appearance", label: "Apparence" },
  { id: "data", label: "Données" },
  { id: "danger", label: "Zone dangereuse", destructive: true },
];

/** The element lands this far below the top of the window (under the sticky header). */
export const scrollOffset = 72;

export function scrollToSection(id: string): void {
  const element = document.getElementById(id);
  if (element) {
    const top = element.getBoundingClientRect().top + window.scrollY - scrollOffset;
    window.scrollTo({ top, behavior: "smooth" });
  }
  if (window.location.hash !== `#${id}`) history.replaceState(null, "", `#${id}`);
  window.dispatchEvent(new HashChangeEvent("hashchange"));
}
