// Number shapes of the administration reports.

/** Two decimals, rounded half up on the decimal value as written (12.345 → "12.35"). */
export function twoDecimals(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  return Number(`${Math.round(Number(`${value}e2`))}e-2`).toFixed(2);
}

/** A total time in milliseconds shown in seconds: 12 345 → "12.35s". */
export function seconds(totalMs: number): string {
  return `${twoDecimals(totalMs / 1000)}s`;
}

export function grouped(n: number): string {
  return n.toLocaleString();
}
