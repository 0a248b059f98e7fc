// The profile page's French dates.
const joinFormat = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" });
const momentFormat = new Intl.DateTimeFormat("fr-FR", {
  day: "numeric",
  month: "short",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
});
const shortFormat = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric" });

function valid(iso: string | null | undefined): Date | null {
  if (!iso) return null;
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** "12 mars 2024" */
export function joinDate(iso: string | null | undefined): string {
  const d = valid(iso);
  return d ? joinFormat.format(d) : "";
}

/** "12 mars 2024, 14:30:15" */
export function momentText(iso: string | null | undefined): string {
  const d = valid(iso);
  return d ? momentFormat.format(d).replace(" à ", ", ") : "";
}

/** "12 mars 2024" with the abbreviated month. */
export function shortDate(iso: string | null | undefined): string {
  const d = valid(iso);
  return d ? shortFormat.format(d) : "";
}
