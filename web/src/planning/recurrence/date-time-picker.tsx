// A date (and optionally time) chooser: a button showing the French long date opens a month
// calendar; with time, a field for the hours follows the button. Values are ISO instants; a day
// chosen without time is local midnight. The picker always shows the value its owner gives it.
import { CalendarDays, X } from "lucide-react";
import { useId, useState } from "react";

import { dateOfDay, dayOf, MonthCalendar, type Day } from "@/ui/month-calendar";
import { Popover, PopoverContent, PopoverTrigger } from "@/ui/popover";

import { formatLongDate } from "../tasks/task-presentation";

export { dayOf };

export interface DateTimePickerProps {
  /** An ISO instant, or a bare day (YYYY-MM-DD) taken as that local day. */
  value: string | null;
  onChange: (value: string | null) => void;
  withTime?: boolean;
  disabled?: boolean;
  label?: string;
  /** Earliest and latest selectable days (ISO instants or YYYY-MM-DD). */
  min?: string | null;
  max?: string | null;
  placeholder?: string;
  className?: string;
}

const pad = (n: number) => String(n).padStart(2, "0");
const timeOf = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
const isDay = (text: string) => /^\d{4}-\d{2}-\d{2}$/.test(text);
const toDay = (text: string | null | undefined): Day | null => (!text ? null : isDay(text) ? text : dayOf(new Date(text)));
// A bare day (an end date read back from a rule) is that day here, not midnight in UTC, which
// west of UTC is the evening before.
const toDate = (text: string) => (isDay(text) ? dateOfDay(text) : new Date(text));

export function DateTimePicker({ value, onChange, withTime = false, disabled = false, label, min, max, placeholder = "Sélectionner une date", className = "" }: DateTimePickerProps) {
  const id = useId();
  const [open, setOpen] = useState(false);
  const current = value ? toDate(value) : null;
  const valid = current !== null && !Number.isNaN(current.getTime());
  const time = valid && withTime ? timeOf(current) : "09:00";

  const chooseDay = (day: Day) => {
    const at = dateOfDay(day);
    const [h = 0, minute = 0] = withTime ? time.split(":").map(Number) : [0, 0];
    at.setHours(h, minute, 0, 0);
    onChange(at.toISOString());
    setOpen(false);
  };
  const setTime = (text: string) => {
    if (!valid || !/^\d{2}:\d{2}$/.test(text)) return;
    const [h = 0, m = 0] = text.split(":").map(Number);
    const next = new Date(current);
    next.setHours(h, m, 0, 0);
    onChange(next.toISOString());
  };
  const name = label ?? placeholder;

  return (
    <div className={`space-y-2 ${className}`}>
      {label ? (
        <span id={`${id}-label`} className="block text-sm font-medium">
          {label}
        </span>
      ) : null}
      <div className="flex items-center gap-2">
        <Popover open={open && !disabled} onOpenChange={setOpen}>
          <PopoverTrigger asChild>
            <button
              type="button"
              id={`${id}-button`}
              // Named by the label followed by what the button shows: "Du 4 mars 2030".
              aria-labelledby={label ? `${id}-label ${id}-button` : undefined}
              disabled={disabled}
              className="inline-flex h-9 min-w-48 items-center gap-2 border border-input bg-background px-3 text-left text-sm disabled:opacity-50"
            >
              <CalendarDays className="h-4 w-4 shrink-0" />
              <span className={valid ? "" : "text-muted-foreground"}>{valid ? formatLongDate(current.toISOString()) : placeholder}</span>
            </button>
          </PopoverTrigger>
          <PopoverContent align="start" label={name} focusOnOpen='[data-day][tabindex="0"]'>
            <MonthCalendar selected={valid ? dayOf(current) : null} onSelect={chooseDay} earliest={toDay(min)} latest={toDay(max)} />
          </PopoverContent>
        </Popover>
        {withTime && valid ? (
          <input
            type="time"
            aria-label={`${name} (heure)`}
            disabled={disabled}
            value={time}
            onChange={(e) => setTime(e.target.value)}
            className="h-9 border border-input bg-background px-2 text-sm"
          />
        ) : null}
        {value && !disabled ? (
          <button type="button" aria-label="Effacer" onClick={() => onChange(null)} className="p-1 hover:bg-accent">
            <X className="h-4 w-4" />
          </button>
        ) : null}
      </div>
    </div>
  );
}
