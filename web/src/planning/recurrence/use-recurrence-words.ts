// The words for a stored recurrence rule ("Hebdomadaire le Lun, Mer, 10 fois"), as the core
// describes it; null while it answers and for a rule it cannot read. Every card of a grid may ask,
// so each rule is described once per page.
import { useEffect, useState } from "react";

import { recurrence } from "./recurrence-bridge";

const described = new Map<string, Promise<string | null>>();

function describe(rule: string): Promise<string | null> {
  let words = described.get(rule);
  if (!words) {
    // Only a rule the core reads as a pattern is described.
    words = recurrence.toPattern(rule).then(
      (pattern) => (pattern ? recurrence.describePattern(pattern) : null),
      () => null,
    );
    words.then((w) => w === null && described.delete(rule), () => described.delete(rule));
    described.set(rule, words);
  }
  return words;
}

export function useRecurrenceWords(rule: string | null | undefined): string | null {
  const [words, setWords] = useState<{ rule: string; text: string | null } | null>(null);
  useEffect(() => {
    if (!rule) return;
    let live = true;
    describe(rule).then(
      (text) => live && setWords({ rule, text }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [rule]);
  return rule && words?.rule === rule ? words.text : null;
}
