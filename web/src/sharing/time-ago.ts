// "il y a 5 minutes" / "5 minutes ago": the time since a moment, in the largest whole unit.
const units: [Intl.RelativeTimeFormatUnit, number][] = [
  ["year", 365 * 24 * 3600],
  ["month", 30 * 24 * 3600],
  ["week", 7 * 24 * 3600],
  ["day", 24 * 3600],
  ["hour", 3600],
  ["minute", 60],
  ["second", 1],
];

export function timeAgo(iso: string, locale: "fr" | "en", now: number = Date.now()): string {
  const seconds = Math.max(0, Math.round((now - new Date(iso).getTime()) / 1000));
  const format = new Intl.RelativeTimeFormat(locale, { numeric: "always" });
  for (const [unit, size] of units) {
    if (seconds >= size || unit === "second") return format.format(-Math.floor(seconds / size), unit);
  }
  return "";
}
