// The dashboard below its session gate: onboarding, heading, notification card and the grid of
// cards. Every figure comes from the core (plugin:insight|getDashboard).
import { Compass, Plus } from "lucide-react";

import { OnboardingChecklist } from "../onboarding/onboarding-checklist";
import { onboarding } from "../onboarding/onboarding-store";
import { useAutomaticTour, WelcomeTour } from "../onboarding/welcome-tour";
import { NotificationCard } from "./notification-card";
import { AiUsageCard, FocusCard, RecentNotesCard, RemindersCard } from "./other-cards";
import { ActiveTasksCard, CompletedCard, PrioritiesCard, StreakCard, UpcomingCard } from "./task-cards";
import { useAiStats } from "./use-ai-stats";
import { useDashboardFigures } from "./use-dashboard-figures";

export function DashboardContent({ name }: { name: string }) {
  const { figures, error } = useDashboardFigures();
  const stats = useAiStats();
  useAutomaticTour();
  return (
    <main className="mx-auto max-w-6xl space-y-6 p-6">
      <OnboardingChecklist />
      <WelcomeTour />
      <header data-tour="dashboard" className="flex flex-wrap items-center justify-between gap-4">
        <div>
          <h1 className="text-3xl font-bold">Welcome back, {name}!</h1>
          <p className="text-muted-foreground">Here's what's happening with your tasks and notes</p>
        </div>
        <div className="flex gap-2">
          <a href="/tasks" className="inline-flex h-9 items-center gap-2 bg-foreground px-4 text-sm font-medium text-background">
            <Plus className="h-4 w-4" /> New Task
          </a>
          <a href="/notes" className="inline-flex h-9 items-center gap-2 border px-4 text-sm font-medium">
            <Plus className="h-4 w-4" /> New Note
          </a>
          <button type="button" className="inline-flex h-9 items-center gap-2 px-3 text-sm hover:bg-accent" onClick={onboarding.startWelcomeTour}>
            <Compass className="h-4 w-4" /> Take the tour
          </button>
        </div>
      </header>
      <NotificationCard />
      {error && !figures ? <p className="text-sm text-red-600">{error}</p> : null}
      {figures ? (
        <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-3">
          <ActiveTasksCard active={figures.activeTasks} />
          <CompletedCard completed={figures.completed} />
          <StreakCard streak={figures.streak} />
          <PrioritiesCard priorities={figures.priorities} />
          <RecentNotesCard notes={figures.recentNotes} />
          <UpcomingCard upcoming={figures.upcoming} />
          <AiUsageCard stats={stats} />
          <RemindersCard reminders={figures.reminders} />
          <FocusCard pomodoro={figures.pomodoro} />
        </div>
      ) : null}
    </main>
  );
}
