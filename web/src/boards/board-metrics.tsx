// The "Métriques" tab: flow metrics of the board, computed by the core from the local tables.
import { AlertTriangle } from "lucide-react";
import { useEffect, useState } from "react";

import { useStoreRevision } from "@/store/window-query";

import { formatDuration } from "./board-layout";
import { boardOperations, type BoardMetrics } from "./use-board-store";

function MetricCard({ title, value, hint }: { title: string; value: string | number; hint: string }) {
  return (
    <div className="border p-4" data-metric={title}>
      <p className="text-sm font-medium">{title}</p>
      <p className="text-2xl font-bold" data-metric-value>{value}</p>
      <p className="text-xs text-muted-foreground">{hint}</p>
    </div>
  );
}

export function BoardMetricsView({ boardId }: { boardId: string }) {
  // The metrics are the core's, asked for again whenever the tasks change.
  const tasksRevision = useStoreRevision("tasks");
  const [metrics, setMetrics] = useState<BoardMetrics | null>(null);
  useEffect(() => {
    let live = true;
    void boardOperations.getBoardMetrics(boardId).then((m) => live && setMetrics(m), () => undefined);
    return () => {
      live = false;
    };
  }, [boardId, tasksRevision]);

  if (!metrics) {
    return <div className="grid gap-4 md:grid-cols-4" aria-busy="true">{[0, 1, 2, 3].map((i) => <div key={i} className="h-28 animate-pulse bg-muted" />)}</div>;
  }
  const violated = new Set(metrics.wipViolations.map((v) => v.columnId));
  return (
    <div className="space-y-4">
      <div className="grid gap-4 md:grid-cols-4">
        <MetricCard title="Cycle Time" value={formatDuration(metrics.avgCycleTimeHours)} hint="Temps moyen dans le workflow" />
        <MetricCard title="Lead Time" value={formatDuration(metrics.avgLeadTimeHours)} hint="Temps de création à fin" />
        <MetricCard title="Throughput" value={metrics.throughput} hint="Tâches terminées (7j)" />
        <MetricCard title="WIP Violations" value={metrics.wipViolations.length} hint="Colonnes en surcharge" />
      </div>
      <div className="border p-4">
        <h3 className="font-semibold">Distribution des tâches</h3>
        <p className="mb-3 text-sm text-muted-foreground">Répartition des {metrics.totalTasks} tâches par colonne</p>
        <div className="space-y-3">
          {metrics.columnDistribution.map((c) => {
            const pct = metrics.totalTasks > 0 ? Math.round((c.count / metrics.totalTasks) * 100) : 0;
            const over = violated.has(c.columnId);
            return (
              <div key={c.columnId} className="space-y-1">
                <div className="flex items-center gap-2 text-sm">
                  <span className="h-3 w-3 rounded-full" style={{ backgroundColor: c.color }} aria-hidden="true" />
                  <span>{c.title}</span>
                  {over ? <span className="bg-red-500 px-1.5 text-xs text-white">WIP!</span> : null}
                  <span className="ml-auto text-muted-foreground">{c.count} tâches ({pct}%)</span>
                </div>
                <div className="h-2 bg-muted"><div className="h-2" style={{ width: `${pct}%`, backgroundColor: over ? "#ef4444" : c.color }} /></div>
              </div>
            );
          })}
        </div>
      </div>
      {metrics.wipViolations.length > 0 ? (
        <div className="border border-red-500 bg-red-50 p-4 text-red-900">
          <h3 className="flex items-center gap-2 font-semibold"><AlertTriangle className="h-4 w-4" aria-hidden="true" />Violations de limite WIP</h3>
          <p className="mb-2 text-sm">Ces colonnes dépassent leur limite de travaux en cours</p>
          {metrics.wipViolations.map((v) => (
            <div key={v.columnId} className="flex items-center gap-2 text-sm">
              <span className="h-3 w-3 rounded-full" style={{ backgroundColor: v.color }} aria-hidden="true" />
              {v.title}
              <span className="ml-auto bg-red-500 px-1.5 text-xs text-white">{v.count} / {v.wipLimit}</span>
            </div>
          ))}
        </div>
      ) : null}
    </div>
  );
}
