// "in 3 days", "2 days ago": the distance between two moments in English words, rounded the way
// people say it (30 hours is a day, 40 minutes are minutes).
const words = new Intl.RelativeTimeFormat("en", { numeric: "always" });

export function relativeTime(target: Date, now: Date = new Date()): string {
  const ms = target.getTime() - now.getTime();
  const sign = ms < 0 ? -1 : 1;
  const minutes = Math.abs(ms) / 60_000;
  const hours = minutes / 60;
  const days = hours / 24;
  if (minutes < 45) return words.format(sign * Math.max(1, Math.round(minutes)), "minute");
  if (hours < 24) return words.format(sign * Math.max(1, Math.round(hours)), "hour");
  if (hours < 42) return words.format(sign, "day");
  if (days < 30) return words.format(sign * Math.round(days), "day");
  if (days < 365) return words.format(sign * Math.round(days / 30), "month");
  return words.format(sign * Math.round(days / 365), "year");
}
