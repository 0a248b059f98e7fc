// The command palette: four groups of commands, filtered by label or keyword as the user types.
import { Command } from "cmdk";
import {
  BarChart3,
  BookOpen,
  Calendar,
  CheckSquare,
  FileText,
  FolderPlus,
  Keyboard,
  LayoutDashboard,
  Laptop,
  Layers,
  Moon,
  Plus,
  Settings,
  SquareKanban,
  Sun,
  Timer,
  User,
  type LucideIcon,
} from "lucide-react";
import { useState } from "react";

import { navigate } from "@/lib/navigation";
import { folderOperations } from "@/notes/use-folder-store";
import { pomodoroOperations } from "@/planning/use-pomodoro-store";
import { toast } from "@/ui/toaster";
import { useOpening } from "@/ui/use-opening";

import { useTheme, type Theme } from "../theme-provider";
import { useLayoutControls } from "./layout-context";
import { settingsPath } from "./navigation-entries";

interface PaletteItem {
  label: string;
  icon: LucideIcon;
  keywords: string[];
  run: () => void;
}

const documentationUrl: string = import.meta.env.VITE_BRINDLE_DOCS_URL ?? "";

/** Lower case without accents, so that "taches" finds "tâches" and "Modeles" "modèles". */
export function folded(text: string): string {
  return text.normalize("NFD").replace(/\p{Diacritic}/gu, "").toLowerCase();
}

/** Label and keyword matches ignore case and accents; keywords are French and English. */
export function paletteFilter(label: string, search: string, keywords: string[] = []): number {
  const typed = folded(search.trim());
  if (typed === "") return 1;
  if (folded(label).includes(typed)) return 1;
  return keywords.some((keyword) => folded(keyword).includes(typed)) ? 1 : 0;
}

function usePaletteGroups(): { heading: string; items: PaletteItem[] }[] {
  const { setTheme } = useTheme();
  const { setHelpOpen } = useLayoutControls();
  const go = (path: string) => () => navigate(path);
  const theme = (value: Theme) => () => setTheme(value);
  const startPomodoro = () => {
    pomodoroOperations.startWork().then(
      () => navigate("/pomodoro"),
      (error: unknown) => toast.error(error instanceof Error ? error.message : String(error)),
    );
  };
  const createFolder = () => {
    folderOperations.addFolder({ name: "New Folder" }).catch((error: unknown) => {
      toast.error(error instanceof Error ? error.message : String(error));
    });
  };
  return [
    {
      heading: "Navigation",
      items: [
        { label: "Go to Dashboard", icon: LayoutDashboard, keywords: ["home", "dashboard", "overview", "accueil", "tableau de bord", "aperçu"], run: go("/dashboard") },
        { label: "Go to Tasks", icon: CheckSquare, keywords: ["tasks", "todos", "checklist", "tâches", "à faire", "liste"], run: go("/tasks") },
        { label: "Go to Notes", icon: FileText, keywords: ["notes", "documents", "writing", "écriture", "rédaction"], run: go("/notes") },
        { label: "Go to Calendar", icon: Calendar, keywords: ["calendar", "schedule", "events", "calendrier", "agenda", "événements", "planning"], run: go("/calendar") },
        { label: "Go to Kanban", icon: SquareKanban, keywords: ["kanban", "board", "columns", "tableau", "colonnes"], run: go("/kanban") },
        { label: "Go to Analytics", icon: BarChart3, keywords: ["analytics", "stats", "insights", "reports", "statistiques", "analyses", "rapports"], run: go("/analytics") },
        { label: "Go to Pomodoro", icon: Timer, keywords: ["pomodoro", "timer", "focus", "minuteur", "concentration"], run: go("/pomodoro") },
        { label: "Go to Templates", icon: Layers, keywords: ["templates", "projects", "ai", "modèles", "projets", "ia"], run: go("/templates") },
        { label: "Go to Settings", icon: Settings, keywords: ["settings", "preferences", "config", "paramètres", "préférences", "réglages"], run: go(settingsPath) },
        { label: "Go to Profile", icon: User, keywords: ["profile", "account", "user", "profil", "compte", "utilisateur"], run: go("/profile") },
      ],
    },
    {
      heading: "Actions",
      items: [
        { label: "Create New Task", icon: Plus, keywords: ["new", "create", "add", "task", "nouvelle tâche", "créer", "ajouter"], run: go("/tasks") },
        { label: "Create New Note", icon: Plus, keywords: ["new", "create", "add", "note", "nouvelle note", "créer", "ajouter"], run: go("/notes") },
        { label: "Create New Folder", icon: FolderPlus, keywords: ["new", "create", "add", "folder", "nouveau dossier", "dossier", "créer", "ajouter"], run: createFolder },
        { label: "Start Pomodoro Timer", icon: Timer, keywords: ["start", "pomodoro", "timer", "focus", "démarrer", "minuteur", "lancer"], run: startPomodoro },
      ],
    },
    {
      heading: "Theme",
      items: [
        { label: "Switch to Light Theme", icon: Sun, keywords: ["light", "theme", "bright", "thème clair", "clair"], run: theme("light") },
        { label: "Switch to Dark Theme", icon: Moon, keywords: ["dark", "theme", "night", "thème sombre", "sombre", "nuit"], run: theme("dark") },
        { label: "Use System Theme", icon: Laptop, keywords: ["system", "theme", "auto", "thème du système", "système"], run: theme("system") },
      ],
    },
    {
      heading: "Help",
      items: [
        { label: "View Keyboard Shortcuts", icon: Keyboard, keywords: ["help", "shortcuts", "keyboard", "keys", "aide", "raccourcis", "clavier", "touches"], run: () => setHelpOpen(true) },
        // Offered only when the build names a documentation address.
        ...(documentationUrl
          ? [
              {
                label: "Open Documentation",
                icon: BookOpen,
                keywords: ["help", "docs", "documentation", "guide", "aide"],
                run: () => void window.open(documentationUrl, "_blank", "noopener"),
              },
            ]
          : []),
      ],
    },
  ];
}

export function CommandPalette() {
  const { paletteOpen, setPaletteOpen } = useLayoutControls();
  const groups = usePaletteGroups();
  const [search, setSearch] = useState("");

  // However it opens (keys, a menu, a command), it starts from an empty field.
  useOpening(paletteOpen, null, () => setSearch(""));
  const choose = (item: PaletteItem) => {
    setPaletteOpen(false);
    item.run();
  };

  return (
    <Command.Dialog
      open={paletteOpen}
      onOpenChange={setPaletteOpen}
      label="Command palette"
      filter={(value, typed, keywords) => paletteFilter(value, typed, keywords)}
      overlayClassName="fixed inset-0 z-50 bg-black/50"
      contentClassName="fixed top-[20%] left-1/2 z-50 w-[calc(100%-2rem)] max-w-lg -translate-x-1/2 border bg-popover text-popover-foreground shadow-lg"
    >
      <Command.Input
        value={search}
        onValueChange={setSearch}
        placeholder="Type a command or search..."
        className="h-11 w-full border-b bg-transparent px-3 text-sm outline-none"
      />
      <Command.List className="max-h-80 overflow-y-auto p-1">
        <Command.Empty className="py-6 text-center text-sm">No results found.</Command.Empty>
        {groups.map((group) => (
          <Command.Group
            key={group.heading}
            heading={group.heading}
            className="[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:py-1.5 [&_[cmdk-group-heading]]:text-xs [&_[cmdk-group-heading]]:text-muted-foreground"
          >
            {group.items.map((item) => (
              <Command.Item
                key={item.label}
                value={item.label}
                keywords={item.keywords}
                onSelect={() => choose(item)}
                className="flex cursor-pointer items-center gap-2 px-2 py-1.5 text-sm data-[selected=true]:bg-accent"
              >
                <item.icon className="h-4 w-4" aria-hidden="true" />
                {item.label}
              </Command.Item>
            ))}
          </Command.Group>
        ))}
      </Command.List>
    </Command.Dialog>
  );
}
