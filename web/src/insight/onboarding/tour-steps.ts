// The eight steps of the welcome tour, each pointing at the first element of the page that carries
// its `data-tour` anchor (none for the welcome).
export interface TourStep {
  id: string;
  title: string;
  description: string;
  icon: string;
  target?: string;
}

export const TOUR_STEPS: TourStep[] = [
  {
    id: "welcome",
    title: "Welcome to Brindle!",
    description:
      "Brindle is your AI-powered productivity assistant that combines task management, note-taking, and intelligent organization. Let me show you around!",
    icon: "✨",
  },
  {
    id: "dashboard",
    title: "Your Dashboard",
    description: "This is your command center. Here you can see productivity analytics, upcoming tasks, recent notes, and quick actions.",
    icon: "📊",
    target: '[data-tour="dashboard"]',
  },
  {
    id: "tasks",
    title: "Task Management",
    description: "Create, organize, and track tasks. Use AI to generate structured tasks from project descriptions and get implementation suggestions.",
    icon: "✅",
    target: '[data-tour="tasks"]',
  },
  {
    id: "notes",
    title: "Note Taking",
    description: "Take notes with our rich text editor supporting Markdown. Your notes are searchable and can be organized with folders and tags.",
    icon: "📝",
    target: '[data-tour="notes"]',
  },
  {
    id: "calendar",
    title: "Calendar & Time Blocking",
    description: "Visualize your tasks and time blocks in a calendar view. Schedule your day efficiently and never miss a deadline.",
    icon: "📅",
    target: '[data-tour="calendar"]',
  },
  {
    id: "folders",
    title: "Organization with Folders",
    description: "Create folders and subfolders to organize your tasks and notes. Keep your workspace tidy and find things easily.",
    icon: "🗂️",
    target: '[data-tour="folders"]',
  },
  {
    id: "search",
    title: "Powerful Search",
    description: "Use semantic search (Cmd/Ctrl+K) to find tasks and notes by meaning, not just keywords. AI understands context.",
    icon: "🔍",
    target: '[data-tour="search"]',
  },
  {
    id: "settings",
    title: "Customize Your Experience",
    description: "Visit settings to customize themes, configure AI features, manage your account, and set up integrations.",
    icon: "⚙️",
    target: '[data-tour="settings"]',
  },
];
