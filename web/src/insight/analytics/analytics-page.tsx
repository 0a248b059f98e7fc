// The analytics page: figures computed once per visit by the core, then cards, insights and three
// tabs of charts.
import { Calendar, Clock, Flame, Lightbulb, Target } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";

import { getAnalytics, type AnalyticsFigures } from "../insight-bridge";
import { ActivityChart, AiComparison, PriorityChart } from "./analytics-charts";

type Load = { kind: "loading" } | { kind: "failed" } | { kind: "ready"; figures: AnalyticsFigures };
type Tab = "activity" | "priorities" | "ai";

const TABS: [Tab, string][] = [
  ["activity", "Activité"],
  ["priorities", "Priorités"],
  ["ai", "IA vs Manuel"],
];

function Figure({ title, value, line, icon }: { title: string; value: string; line: string; icon: ReactNode }) {
  return (
    <section aria-label={title} className="border bg-card p-5 shadow-sm">
      <div className="flex items-center justify-between">
        <h2 className="text-sm font-medium">{title}</h2>
        {icon}
      </div>
      <p className="text-2xl font-bold">{value}</p>
      <p className="text-xs text-muted-foreground">{line}</p>
    </section>
  );
}

function Figures({ figures }: { figures: AnalyticsFigures }) {
  const m = figures.metrics;
  const [tab, setTab] = useState<Tab>("activity");
  return (
    <>
      <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-4">
        <Figure title="Taux de Complétion" value={`${m.completionRate}%`} line={`${m.completedTasks}/${m.totalTasks} tâches`} icon={<Target className="h-4 w-4 text-muted-foreground" />} />
        <Figure title="Temps Moyen" value={`${m.averageCompletionTime}h`} line="Par tâche complétée" icon={<Clock className="h-4 w-4 text-muted-foreground" />} />
        <Figure title="Série Actuelle" value={`${m.currentStreak} jours`} line={`Record: ${m.longestStreak} jours`} icon={<Flame className="h-4 w-4 text-orange-500" />} />
        <Figure title="Aujourd'hui" value={String(m.tasksCompletedToday)} line={`${m.tasksCreatedToday} créées`} icon={<Calendar className="h-4 w-4 text-muted-foreground" />} />
      </div>
      {figures.insights.length > 0 ? (
        <section aria-label="Insights de Productivité" className="space-y-3 border bg-card p-5 shadow-sm">
          <h2 className="flex items-center gap-2 font-semibold">
            <Lightbulb className="h-5 w-5 text-yellow-500" /> Insights de Productivité
          </h2>
          <p className="text-sm text-muted-foreground">Recommandations basées sur vos données</p>
          <ul className="space-y-2">
            {figures.insights.map((text) => (
              <li key={text} className="border p-3 text-sm">
                {text}
              </li>
            ))}
          </ul>
        </section>
      ) : null}
      <div role="tablist" className="flex gap-1 border-b">
        {TABS.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={`px-4 py-2 text-sm ${tab === id ? "border-b-2 border-foreground font-medium" : "text-muted-foreground"}`}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel">
        {tab === "activity" ? <ActivityChart daily={figures.daily} /> : null}
        {tab === "priorities" ? <PriorityChart priorities={figures.priorities} /> : null}
        {tab === "ai" ? <AiComparison ai={figures.aiUsage} /> : null}
      </div>
    </>
  );
}

export function AnalyticsPage() {
  const [load, setLoad] = useState<Load>({ kind: "loading" });
  useEffect(() => {
    let left = false;
    getAnalytics().then(
      (figures) => !left && setLoad({ kind: "ready", figures }),
      (error: unknown) => {
        console.error("[Analytics] Error loading analytics:", error);
        if (!left) setLoad({ kind: "failed" });
      },
    );
    return () => {
      left = true;
    };
  }, []);

  return (
    <main className="mx-auto max-w-6xl space-y-6 p-6">
      <header>
        <h1 className="text-3xl font-bold">Analytics</h1>
        <p className="text-muted-foreground">Suivez votre productivité et obtenez des insights personnalisés</p>
      </header>
      {load.kind === "loading" ? (
        <div className="space-y-4" aria-busy="true">
          {[0, 1, 2].map((i) => (
            <div key={i} className="h-32 animate-pulse bg-muted" />
          ))}
        </div>
      ) : null}
      {load.kind === "failed" ? <p className="text-red-600">Erreur lors du chargement des analytics</p> : null}
      {load.kind === "ready" ? <Figures figures={load.figures} /> : null}
    </main>
  );
}
