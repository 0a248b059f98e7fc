// The analytics page's three tabs of charts (Recharts): each chart fills its card's width, is
// 300 px high, with a dashed grid, both axes, a tooltip and a legend.
import type { ReactNode } from "react";
import { Bar, BarChart, CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";

import type { AnalyticsFigures } from "../insight-bridge";

const BLUE = "#3b82f6";
const VIOLET = "#8b5cf6";

function ChartCard({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="border bg-card p-5 shadow-sm">
      <h2 className="font-semibold">{title}</h2>
      <p className="mb-3 text-sm text-muted-foreground">{description}</p>
      <div style={{ width: "100%", height: 300 }}>
        <ResponsiveContainer width="100%" height="100%">
          {children as React.ReactElement}
        </ResponsiveContainer>
      </div>
    </section>
  );
}

export function ActivityChart({ daily }: { daily: AnalyticsFigures["daily"] }) {
  return (
    <ChartCard title="Activité des 30 derniers jours" description="Tâches créées et complétées par jour">
      <LineChart data={daily}>
        <CartesianGrid strokeDasharray="3 3" />
        <XAxis dataKey="label" />
        <YAxis allowDecimals={false} />
        <Tooltip />
        <Legend />
        <Line type="monotone" dataKey="created" name="Créées" stroke={BLUE} strokeWidth={2} />
        <Line type="monotone" dataKey="completed" name="Complétées" stroke={VIOLET} strokeWidth={2} />
      </LineChart>
    </ChartCard>
  );
}

const capitalised = (p: string) => p.charAt(0).toUpperCase() + p.slice(1);

export function PriorityChart({ priorities }: { priorities: AnalyticsFigures["priorities"] }) {
  return (
    <div className="space-y-4">
      <ChartCard title="Distribution par Priorité" description="Répartition et taux de complétion par priorité">
        <BarChart data={priorities}>
          <CartesianGrid strokeDasharray="3 3" />
          <XAxis dataKey="priority" />
          <YAxis allowDecimals={false} />
          <Tooltip />
          <Legend />
          <Bar dataKey="count" name="Total" fill={BLUE} />
          <Bar dataKey="completed" name="Complétées" fill={VIOLET} />
        </BarChart>
      </ChartCard>
      <div className="grid gap-4 md:grid-cols-3">
        {priorities.map((p) => (
          <section key={p.priority} aria-label={capitalised(p.priority)} className="border bg-card p-4">
            <h3 className="font-semibold">{capitalised(p.priority)}</h3>
            <p className="text-2xl font-bold">{p.completionRate}%</p>
            <p className="text-sm text-muted-foreground">
              {p.completed}/{p.count} complétées
            </p>
          </section>
        ))}
      </div>
    </div>
  );
}

export function AiComparison({ ai }: { ai: AnalyticsFigures["aiUsage"] }) {
  const data = [
    { name: "IA", total: ai.totalAITasks, completed: ai.aiTasksCompleted },
    { name: "Manuel", total: ai.manualTasks, completed: ai.manualTasksCompleted },
  ];
  return (
    <div className="space-y-4">
      <div className="grid gap-4 md:grid-cols-2">
        <section aria-label="Tâches Générées par IA" className="border bg-card p-4">
          <h3 className="font-semibold">Tâches Générées par IA</h3>
          <p className="text-2xl font-bold">{ai.aiCompletionRate}%</p>
          <p className="text-sm text-muted-foreground">
            {ai.aiTasksCompleted}/{ai.totalAITasks} complétées
          </p>
        </section>
        <section aria-label="Tâches Manuelles" className="border bg-card p-4">
          <h3 className="font-semibold">Tâches Manuelles</h3>
          <p className="text-2xl font-bold">{ai.manualCompletionRate}%</p>
          <p className="text-sm text-muted-foreground">
            {ai.manualTasksCompleted}/{ai.manualTasks} complétées
          </p>
        </section>
      </div>
      <ChartCard title="Comparaison IA vs Manuel" description="Distribution et efficacité des tâches">
        <BarChart data={data}>
          <CartesianGrid strokeDasharray="3 3" />
          <XAxis dataKey="name" />
          <YAxis allowDecimals={false} />
          <Tooltip />
          <Legend />
          <Bar dataKey="total" name="Total" fill={BLUE} />
          <Bar dataKey="completed" name="Complétées" fill={VIOLET} />
        </BarChart>
      </ChartCard>
    </div>
  );
}
