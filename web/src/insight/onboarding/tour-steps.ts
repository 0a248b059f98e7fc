// The eight steps of the welcome tour. Each step points at the first of its `targets` that is on
// screen: the element itself when it is drawn, otherwise the button of the menu it lives in (the
// pages menu, the account menu, or the side menu on a narrow window). The welcome has none.
export interface TourStep {
  id: string;
  title: string;
  description: string;
  icon: string;
  targets?: string[];
}

const pages = ['[data-tour="pages-menu"]', '[data-tour="side-menu"]'];

export const TOUR_STEPS: TourStep[] = [
  {
    id: "welcome",
    title: "Bienvenue dans Brindle !",
    description:
      "Brindle est votre assistant de productivité : tâches, notes et organisation intelligente au même endroit. Laissez-nous vous faire faire le tour !",
    icon: "✨",
  },
  {
    id: "dashboard",
    title: "Votre tableau de bord",
    description: "Votre centre de contrôle : statistiques de productivité, tâches à venir, notes récentes et actions rapides.",
    icon: "📊",
    targets: ['[data-tour="dashboard"]'],
  },
  {
    id: "tasks",
    title: "Gestion des tâches",
    description: "Créez, organisez et suivez vos tâches depuis la page Tâches de ce menu. L'IA peut générer des tâches structurées à partir d'une description de projet.",
    icon: "✅",
    targets: ['[data-tour="tasks"]', ...pages],
  },
  {
    id: "notes",
    title: "Prise de notes",
    description: "Prenez des notes dans un éditeur riche compatible Markdown, depuis la page Notes de ce menu. Elles sont consultables et se rangent par dossiers et étiquettes.",
    icon: "📝",
    targets: ['[data-tour="notes"]', ...pages],
  },
  {
    id: "calendar",
    title: "Calendrier et blocs de temps",
    description: "Visualisez vos tâches et vos blocs de temps dans la page Calendrier de ce menu. Planifiez votre journée et ne manquez plus une échéance.",
    icon: "📅",
    targets: ['[data-tour="calendar"]', ...pages],
  },
  {
    id: "folders",
    title: "Organisation par dossiers",
    description: "Sur les pages Tâches et Notes, créez des dossiers et sous-dossiers pour ranger votre travail et tout retrouver facilement.",
    icon: "🗂️",
    targets: ['[data-tour="folders"]', ...pages],
  },
  {
    id: "search",
    title: "Recherche puissante",
    description: "La recherche sémantique retrouve vos tâches et vos notes par leur sens, pas seulement par leurs mots. Ouvrez-la avec ce bouton ou Ctrl+/ (⌘/ sur Mac).",
    icon: "🔍",
    targets: ['[data-tour="search"]'],
  },
  {
    id: "settings",
    title: "Personnalisez votre expérience",
    description: "Dans votre profil, accessible depuis ce menu, choisissez vos thèmes, configurez l'IA, gérez votre compte et vos intégrations.",
    icon: "⚙️",
    targets: ['[data-tour="settings"]', '[data-tour="account-menu"]', '[data-tour="side-menu"]'],
  },
];

/** Whether `element` is drawn inside the window. */
function onScreen(element: Element): boolean {
  const box = element.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return false;
  const style = getComputedStyle(element);
  return style.visibility !== "hidden" && style.display !== "none";
}

/** The element a step points at now, if any is drawn. */
export function targetOf(step: TourStep): Element | undefined {
  for (const selector of step.targets ?? []) {
    const found = [...document.querySelectorAll(selector)].find(onScreen);
    if (found) return found;
  }
  return undefined;
}
