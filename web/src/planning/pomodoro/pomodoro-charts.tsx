// The statistics page's three charts (Recharts), each 300 px high.
import { Bar, BarChart, CartesianGrid, Cell, Line, LineChart, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import type { ReactNode } from "react";

import type { DailyFigures, PomodoroStatistics } from "./pomodoro-statistics";

function ChartCard({ title, description, className = "", children }: { title: string; description: string; className?: string; children: ReactNode }) {
  return (
    <section className={`border bg-card p-4 ${className}`}>
      <h2 className="font-semibold">{title}</h2>
      <p className="mb-2 text-sm text-muted-foreground">{description}</p>
      <div style={{ height: 300 }}>{children}</div>
    </section>
  );
}

export function PomodoroCharts({ daily, completion }: { daily: DailyFigures[]; completion: PomodoroStatistics["completionChart"] }) {
  const total = completion.reduce((sum, slice) => sum + slice.value, 0);
  const completed = completion[0]?.value ?? 0;
  const rate = total > 0 ? Math.round((completed / total) * 100) : 0;
  return (
    <div className="grid gap-4 md:grid-cols-2">
      <ChartCard title="Activité des 7 derniers jours" description="Sessions et minutes par jour">
        <ResponsiveContainer width="100%" height="100%">
          <BarChart data={daily}>
            <CartesianGrid strokeDasharray="3 3" />
            <XAxis dataKey="label" />
            <YAxis allowDecimals={false} />
            <Tooltip />
            <Bar dataKey="sessions" name="Sessions" fill="#ef4444" />
          </BarChart>
        </ResponsiveContainer>
      </ChartCard>
      <ChartCard title="Taux de complétion" description="Sessions complétées vs interrompues">
        {/* The rate itself in the middle of the ring, so the card reads even before any session. */}
        <div className="relative h-full" data-testid="completion-chart">
          <div className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center text-center">
            <p className="text-3xl font-bold" data-testid="completion-figure">{rate}%</p>
            <p className="text-xs text-muted-foreground">{total > 0 ? `${completed}/${total} complétées` : "Aucune session"}</p>
          </div>
          {total > 0 ? (
            <ResponsiveContainer width="100%" height="100%">
              <PieChart>
                <Pie data={completion} dataKey="value" nameKey="name" innerRadius={70} outerRadius={100} isAnimationActive={false}>
                  {completion.map((slice) => (
                    <Cell key={slice.name} fill={slice.color} />
                  ))}
                </Pie>
                <Tooltip />
              </PieChart>
            </ResponsiveContainer>
          ) : null}
        </div>
      </ChartCard>
      <ChartCard title="Tendance des minutes de travail" description="Minutes de travail par jour" className="md:col-span-2">
        <ResponsiveContainer width="100%" height="100%">
          <LineChart data={daily}>
            <CartesianGrid strokeDasharray="3 3" />
            <XAxis dataKey="label" />
            <YAxis allowDecimals={false} />
            <Tooltip />
            <Line type="monotone" dataKey="minutes" name="Minutes" stroke="#3b82f6" strokeWidth={2} />
          </LineChart>
        </ResponsiveContainer>
      </ChartCard>
    </div>
  );
}
