// The text colour that reads on a given background colour: near-black on light colours, white on
// dark ones, whichever contrasts more (WCAG relative luminance).
function channel(value: number): number {
  const c = value / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

function luminance(hex: string): number | null {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(hex.trim());
  if (!m) return null;
  const [r, g, b] = [m[1], m[2], m[3]].map((x) => channel(Number.parseInt(x ?? "0", 16)));
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

export function readableOn(background: string): string {
  const l = luminance(background);
  if (l === null) return "#ffffff";
  const onWhite = 1.05 / (l + 0.05);
  const onDark = (l + 0.05) / 0.0555;
  return onDark > onWhite ? "#0a0a0a" : "#ffffff";
}
