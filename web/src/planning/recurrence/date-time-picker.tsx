// A date (and optionally time) chooser: the browser's own calendar for the day, a time field for
// the hours, and a clear button. Values are ISO instants; a bare day is local midnight.
import { X } from "lucide-react";
import { useId } from "react";

export interface DateTimePickerProps {
  value: string | null;
  onChange: (value: string | null) => void;
  withTime?: boolean;
  disabled?: boolean;
  label?: string;
  /** Earliest and latest selectable days (ISO instants or YYYY-MM-DD). */
  min?: string | null;
  max?: string | null;
  placeholder?: string;
}

const pad = (n: number) => String(n).padStart(2, "0");
export const dayOf = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const timeOf = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
const toDay = (text: string | null | undefined) => (!text ? undefined : /^\d{4}-\d{2}-\d{2}$/.test(text) ? text : dayOf(new Date(text)));

export function DateTimePicker({ value, onChange, withTime = false, disabled = false, label, min, max, placeholder = "Sélectionner une date" }: DateTimePickerProps) {
  const id = useId();
  const current = value ? new Date(value) : null;
  const time = current && withTime ? timeOf(current) : "09:00";

  const setDay = (day: string) => {
    if (!day) return onChange(null);
    const [y = 0, m = 1, d = 1] = day.split("-").map(Number);
    const [h = 0, minute = 0] = withTime ? time.split(":").map(Number) : [0, 0];
    onChange(new Date(y, m - 1, d, h, minute, 0, 0).toISOString());
  };
  const setTime = (text: string) => {
    if (!current || !text) return;
    const [h = 0, m = 0] = text.split(":").map(Number);
    const next = new Date(current);
    next.setHours(h, m, 0, 0);
    onChange(next.toISOString());
  };

  return (
    <div className="space-y-2">
      {label ? (
        <label htmlFor={id} className="text-sm font-medium">
          {label}
        </label>
      ) : null}
      <div className="flex items-center gap-2">
        <input
          id={id}
          type="date"
          aria-label={label ?? placeholder}
          title={placeholder}
          disabled={disabled}
          value={current ? dayOf(current) : ""}
          min={toDay(min)}
          max={toDay(max)}
          onChange={(e) => setDay(e.target.value)}
          className="h-9 border border-input bg-background px-2 text-sm"
        />
        {withTime && current ? (
          <input
            type="time"
            aria-label={`${label ?? placeholder} (heure)`}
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
