// A month calendar in French: weeks start on Monday, the caption chooses the month and the year,
// days outside [earliest, latest] cannot be chosen. Days are local calendar days ("YYYY-MM-DD").
// Keys move the focused day: arrows by a day or a week, Page Up/Down by a month, Home/End to the
// week's ends; Enter or Space chooses it.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";

export type Day = string;

const pad = (n: number) => String(n).padStart(2, "0");
export const dayOf = (d: Date): Day => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
export const dateOfDay = (day: Day) => {
  const [y = 1970, m = 1, d = 1] = day.split("-").map(Number);
  return new Date(y, m - 1, d);
};
const addDays = (day: Day, n: number) => {
  const d = dateOfDay(day);
  d.setDate(d.getDate() + n);
  return dayOf(d);
};
/** The same day of another month, or that month's last day when it is shorter. */
const addMonths = (day: Day, n: number) => {
  const d = dateOfDay(day);
  const target = new Date(d.getFullYear(), d.getMonth() + n, 1);
  const last = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
  target.setDate(Math.min(d.getDate(), last));
  return dayOf(target);
};

const monthNames = Array.from({ length: 12 }, (_, m) => new Intl.DateTimeFormat("fr-FR", { month: "long" }).format(new Date(2000, m, 1)));
const weekdayNames = ["lun.", "mar.", "mer.", "jeu.", "ven.", "sam.", "dim."];
const weekdayFullNames = ["lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"];
const fullDate = new Intl.DateTimeFormat("fr-FR", { weekday: "long", day: "numeric", month: "long", year: "numeric" });

export interface MonthCalendarProps {
  selected: Day | null;
  onSelect: (day: Day) => void;
  earliest?: Day | null;
  latest?: Day | null;
}

export function MonthCalendar({ selected, onSelect, earliest, latest }: MonthCalendarProps) {
  const today = dayOf(new Date());
  const clamp = (day: Day) => (earliest && day < earliest ? earliest : latest && day > latest ? latest : day);
  const [focused, setFocused] = useState<Day>(() => clamp(selected ?? today));
  const grid = useRef<HTMLTableElement>(null);
  const moved = useRef(false);

  const first = dateOfDay(focused.slice(0, 8) + "01");
  const year = first.getFullYear();
  const month = first.getMonth();
  const weeks = useMemo(() => {
    const lead = (first.getDay() + 6) % 7; // days of the previous month before the 1st, Monday first
    const start = dayOf(new Date(year, month, 1 - lead));
    const count = Math.ceil((lead + new Date(year, month + 1, 0).getDate()) / 7);
    return Array.from({ length: count }, (_, w) => Array.from({ length: 7 }, (_, d) => addDays(start, w * 7 + d)));
  }, [year, month]); // first is derived from both

  const allowed = (day: Day) => !(earliest && day < earliest) && !(latest && day > latest);
  const years = useMemo(() => {
    const from = Math.min(year, earliest ? Number(earliest.slice(0, 4)) : year - 10, year - 10);
    const to = Math.max(year, latest ? Number(latest.slice(0, 4)) : year + 10, year + 10);
    const lo = earliest ? Math.max(from, Number(earliest.slice(0, 4))) : from;
    const hi = latest ? Math.min(to, Number(latest.slice(0, 4))) : to;
    return Array.from({ length: hi - lo + 1 }, (_, i) => lo + i);
  }, [year, earliest, latest]);

  // Keyboard moves keep the focus on the day they reach, across months.
  useEffect(() => {
    if (!moved.current) return;
    moved.current = false;
    grid.current?.querySelector<HTMLButtonElement>(`[data-day="${focused}"]`)?.focus();
  }, [focused]);

  const move = (to: Day) => {
    moved.current = true;
    setFocused(clamp(to));
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const weekday = (dateOfDay(focused).getDay() + 6) % 7;
    const steps: Record<string, () => Day> = {
      ArrowLeft: () => addDays(focused, -1),
      ArrowRight: () => addDays(focused, 1),
      ArrowUp: () => addDays(focused, -7),
      ArrowDown: () => addDays(focused, 7),
      PageUp: () => addMonths(focused, e.shiftKey ? -12 : -1),
      PageDown: () => addMonths(focused, e.shiftKey ? 12 : 1),
      Home: () => addDays(focused, -weekday),
      End: () => addDays(focused, 6 - weekday),
    };
    const step = steps[e.key];
    if (!step) return;
    e.preventDefault();
    move(step());
  };
  const shiftMonth = (n: number) => setFocused(clamp(addMonths(focused, n)));
  const showMonth = (y: number, m: number) => shiftMonth((y - year) * 12 + (m - month));
  const canGoBack = !earliest || earliest < `${year}-${pad(month + 1)}-01`;
  const canGoOn = !latest || latest > dayOf(new Date(year, month + 1, 0));

  return (
    <div className="w-72 space-y-2 text-sm" role="group" aria-label={`${monthNames[month]} ${year}`}>
      <div className="flex items-center gap-1">
        <button type="button" aria-label="Mois précédent" disabled={!canGoBack} onClick={() => shiftMonth(-1)} className="p-1 hover:bg-accent disabled:opacity-30">
          <ChevronLeft className="h-4 w-4" />
        </button>
        <select aria-label="Mois" value={month} onChange={(e) => showMonth(year, Number(e.target.value))} className="h-8 flex-1 border border-input bg-background px-1 capitalize">
          {monthNames.map((name, m) => (
            <option key={name} value={m}>
              {name}
            </option>
          ))}
        </select>
        <select aria-label="Année" value={year} onChange={(e) => showMonth(Number(e.target.value), month)} className="h-8 border border-input bg-background px-1">
          {years.map((y) => (
            <option key={y} value={y}>
              {y}
            </option>
          ))}
        </select>
        <button type="button" aria-label="Mois suivant" disabled={!canGoOn} onClick={() => shiftMonth(1)} className="p-1 hover:bg-accent disabled:opacity-30">
          <ChevronRight className="h-4 w-4" />
        </button>
      </div>
      <table ref={grid} className="w-full border-collapse text-center" onKeyDown={onKeyDown}>
        <thead>
          <tr>
            {weekdayNames.map((name, i) => (
              <th key={name} scope="col" abbr={weekdayFullNames[i]} className="pb-1 text-xs font-normal text-muted-foreground">
                {name}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {weeks.map((week) => (
            <tr key={week[0]}>
              {week.map((day) => {
                const inMonth = Number(day.slice(5, 7)) === month + 1;
                const isSelected = day === selected;
                return (
                  <td key={day} className="p-0.5">
                    <button
                      type="button"
                      data-day={day}
                      aria-label={fullDate.format(dateOfDay(day))}
                      aria-pressed={isSelected}
                      aria-current={day === today ? "date" : undefined}
                      disabled={!allowed(day)}
                      tabIndex={day === focused ? 0 : -1}
                      onClick={() => onSelect(day)}
                      onFocus={() => day !== focused && inMonth && setFocused(day)}
                      className={`h-8 w-8 outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-30 ${
                        isSelected ? "bg-foreground text-background" : "hover:bg-accent"
                      } ${inMonth ? "" : "text-muted-foreground"} ${day === today && !isSelected ? "font-bold underline" : ""}`}
                    >
                      {Number(day.slice(8))}
                    </button>
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
