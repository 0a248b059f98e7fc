// OnboardingStore: the tour's and checklist's progress, kept in the page's key-value storage
// under "brindle-onboarding" as {state, version: 0}. Each operation writes the whole state back;
// what is read back is laid over the initial state, so a stored object missing a field (or an
// unreadable one) still gives a whole state.
import { useSyncExternalStore } from "react";

export const ONBOARDING_KEY = "brindle-onboarding";
export const HAS_SEEN_TOUR_KEY = "brindle-has-seen-tour";

export type ChecklistId =
  | "create-first-task"
  | "create-first-note"
  | "organize-with-folders"
  | "try-ai-features"
  | "setup-calendar"
  | "customize-theme";

export interface ChecklistItem {
  id: ChecklistId;
  title: string;
  description: string;
  completed: boolean;
  optional?: boolean;
}

export interface OnboardingState {
  isOnboardingComplete: boolean;
  showWelcomeTour: boolean;
  currentTourStep: number;
  checklist: ChecklistItem[];
  dismissedAt: string | null;
}

const CHECKLIST: ChecklistItem[] = [
  { id: "create-first-task", title: "Create your first task", description: "Learn to create and manage tasks", completed: false },
  { id: "create-first-note", title: "Create your first note", description: "Take notes with our rich text editor", completed: false },
  { id: "organize-with-folders", title: "Organize with folders", description: "Create folders to organize your tasks and notes", completed: false, optional: true },
  { id: "try-ai-features", title: "Try AI features", description: "Generate tasks or get AI suggestions", completed: false, optional: true },
  { id: "setup-calendar", title: "Use the calendar", description: "Schedule tasks and create time blocks", completed: false, optional: true },
  { id: "customize-theme", title: "Customize your theme", description: "Personalize the app with themes and colors", completed: false, optional: true },
];

function initialState(): OnboardingState {
  return { isOnboardingComplete: false, showWelcomeTour: false, currentTourStep: 0, checklist: CHECKLIST.map((i) => ({ ...i })), dismissedAt: null };
}

function read(): OnboardingState {
  const base = initialState();
  try {
    const raw = window.localStorage.getItem(ONBOARDING_KEY);
    const stored: unknown = raw ? JSON.parse(raw) : null;
    const saved = stored && typeof stored === "object" ? (stored as { state?: Partial<OnboardingState> }).state : undefined;
    if (!saved || typeof saved !== "object") return base;
    const next = { ...base, ...saved };
    // Items keep their fixed texts and order; only whether each is done comes from storage.
    const done = new Map(Array.isArray(saved.checklist) ? saved.checklist.map((i) => [i?.id, i?.completed === true]) : []);
    next.checklist = base.checklist.map((item) => ({ ...item, completed: done.get(item.id) ?? false }));
    return next;
  } catch {
    return base;
  }
}

let state: OnboardingState = typeof window === "undefined" ? initialState() : read();
const listeners = new Set<() => void>();

function set(change: Partial<OnboardingState>): void {
  state = { ...state, ...change };
  try {
    window.localStorage.setItem(ONBOARDING_KEY, JSON.stringify({ state, version: 0 }));
  } catch (error) {
    console.error("[Onboarding] could not save:", error);
  }
  listeners.forEach((l) => l());
}

const essentialsDone = (list: ChecklistItem[]) => list.filter((i) => !i.optional).every((i) => i.completed);
const marked = (id: ChecklistId) => state.checklist.map((i) => (i.id === id ? { ...i, completed: true } : i));

export const onboarding = {
  getState: () => state,
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  startWelcomeTour: () => set({ showWelcomeTour: true, currentTourStep: 0 }),
  nextTourStep: () => set({ currentTourStep: state.currentTourStep + 1 }),
  previousTourStep: () => state.currentTourStep > 0 && set({ currentTourStep: state.currentTourStep - 1 }),
  skipTour: () => set({ showWelcomeTour: false, currentTourStep: 0 }),
  completeTour: () => set({ showWelcomeTour: false, currentTourStep: 0 }),
  completeChecklistItem: (id: ChecklistId) => {
    const checklist = marked(id);
    set({ checklist, isOnboardingComplete: essentialsDone(checklist) });
  },
  skipChecklistItem: (id: ChecklistId) => set({ checklist: marked(id) }),
  resetChecklist: () => set({ checklist: initialState().checklist, isOnboardingComplete: false }),
  dismissOnboarding: () => set({ dismissedAt: new Date().toISOString(), showWelcomeTour: false }),
};

export function useOnboarding<S>(select: (s: OnboardingState) => S): S {
  return useSyncExternalStore(onboarding.subscribe, () => select(onboarding.getState()));
}
