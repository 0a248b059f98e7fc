// /pomodoro: statistics over the recorded sessions, computed by the core; they follow each newly
// recorded session.
import { lazy, Suspense, useEffect, useState } from "react";

import { toast } from "@/ui/toaster";

import { usePomodoroStore } from "../use-pomodoro-store";
import { getStatistics, type PomodoroStatistics } from "./pomodoro-statistics";
import { usePomodoroKeys } from "./use-pomodoro-keys";

const PomodoroCharts = lazy(() => import("./pomodoro-charts").then((m) => ({ default: m.PomodoroCharts })));

const completedAt = new Intl.DateTimeFormat("fr-FR", { dateStyle: "long", timeStyle: "short" });

function StatCard({ title, value, detail, testId }: { title: string; value: string; detail: string; testId: string }) {
  return (
    <section className="border bg-card p-4" data-testid={testId}>
      <h2 className="text-sm font-medium text-muted-foreground">{title}</h2>
      <p className="text-2xl font-bold">{value}</p>
      <p className="text-xs text-muted-foreground">{detail}</p>
    </section>
  );
}

export function PomodoroPage() {
  const [stats, setStats] = useState<PomodoroStatistics | null>(null);
  usePomodoroKeys();
  // The newest recorded session: a new one (or a replay) means new figures.
  const latest = usePomodoroStore((s) => (s.sessions.length > 0 ? `${s.sessions.length}:${s.sessions[0]?.id}:${String(s.sessions[0]?.synced)}` : ""));

  useEffect(() => {
    let current = true;
    getStatistics().then(
      (s) => current && setStats(s),
      (error: unknown) => toast.error(error instanceof Error ? error.message : String(error)),
    );
    return () => {
      current = false;
    };
  }, [latest]);

  return (
    <main className="mx-auto max-w-6xl space-y-6 p-6">
      <header>
        <h1 className="text-3xl font-bold">Statistiques Pomodoro</h1>
        <p className="text-muted-foreground">Suivez votre productivité et vos sessions de travail</p>
        <p className="mt-1 text-sm text-muted-foreground" data-testid="pomodoro-keys">
          Sur cette page : <kbd className="border bg-muted px-1">Espace</kbd> démarre, met en pause ou reprend le minuteur,{" "}
          <kbd className="border bg-muted px-1">R</kbd> le réinitialise, <kbd className="border bg-muted px-1">S</kbd> passe à la phase suivante.
        </p>
      </header>
      {!stats ? (
        <p>Chargement des statistiques...</p>
      ) : (
        <>
          <div className="grid gap-4 sm:grid-cols-2 lg:grid-cols-4">
            <StatCard testId="stat-today" title="Aujourd'hui" value={String(stats.today.sessions)} detail={`${stats.today.minutes} minutes`} />
            <StatCard testId="stat-week" title="Cette semaine" value={String(stats.week.sessions)} detail={`${stats.week.minutes} minutes`} />
            <StatCard testId="stat-total" title="Total sessions" value={String(stats.total.sessions)} detail={`${stats.total.hours} heures`} />
            <StatCard
              testId="stat-completion"
              title="Taux de complétion"
              value={`${stats.completion.rate}%`}
              detail={`${stats.completion.completed}/${stats.completion.total} complétées`}
            />
          </div>
          <Suspense fallback={null}>
            <PomodoroCharts daily={stats.daily} completion={stats.completionChart} />
          </Suspense>
          <section className="border bg-card p-4">
            <h2 className="font-semibold">Sessions récentes</h2>
            <p className="mb-2 text-sm text-muted-foreground">Vos 10 dernières sessions Pomodoro</p>
            {stats.recent.length === 0 ? (
              <p className="text-sm text-muted-foreground">Aucune session enregistrée. Commencez votre premier Pomodoro !</p>
            ) : (
              <ul className="divide-y">
                {stats.recent.map((s) => (
                  <li key={s.id} className="flex items-center gap-3 py-2 text-sm" data-session={s.id}>
                    <span className={`h-2 w-2 rounded-full ${s.was_interrupted ? "bg-red-500" : "bg-green-500"}`} aria-hidden="true" />
                    <span>{s.duration_minutes} minutes</span>
                    <span className="text-muted-foreground">{completedAt.format(new Date(s.completed_at))}</span>
                    <span className="ml-auto">{s.was_interrupted ? "Interrompue" : "Complétée"}</span>
                  </li>
                ))}
              </ul>
            )}
          </section>
        </>
      )}
    </main>
  );
}
