// Presentation of dates on the calendar page: the grid's English texts, the timeline's French
// ones, and the local "datetime-local" field form. Nothing here decides what is shown.

const pad = (n: number) => String(n).padStart(2, "0");

/** A date as the value of an <input type="datetime-local"> (local time, to the minute). */
export const toLocalInput = (d: Date) =>
  `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;

export const fromLocalInput = (value: string) => new Date(value);

/** "HH:mm" in local time. */
export const hourMinute = (iso: string) => {
  const d = new Date(iso);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

/** The local day "YYYY-MM-DD" of a date. */
export const localDay = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

const en = (options: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat("en-US", options);
const monthYear = en({ month: "long", year: "numeric" });
const monthDayYear = en({ month: "long", day: "numeric", year: "numeric" });

/** The page header's period title: "MMMM d, yyyy" for a day, "MMMM yyyy" otherwise. */
export const periodTitle = (date: Date, dayView: boolean) => (dayView ? monthDayYear : monthYear).format(date);

/** The selected date moved by one period of the view. */
export function movePeriod(date: Date, view: string, step: 1 | -1): Date {
  const d = new Date(date);
  if (view === "month" || view === "agenda") d.setMonth(d.getMonth() + step);
  else if (view === "week") d.setDate(d.getDate() + 7 * step);
  else if (view === "day") d.setDate(d.getDate() + step);
  return d;
}

export const addHours = (d: Date, hours: number) => new Date(d.getTime() + hours * 3_600_000);
