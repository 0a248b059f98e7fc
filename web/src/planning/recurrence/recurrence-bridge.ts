// Typed wrappers of the core's recurrence commands (rule text, descriptions, previews).
import { invoke } from "@/lib/bridge";

import { localTimeZone } from "../tasks/task-presentation";

export type Frequency = "daily" | "weekly" | "monthly" | "yearly";
export interface RecurrencePattern {
  frequency: Frequency;
  interval?: number;
  weekdays?: number[];
  monthday?: number;
  count?: number;
  until?: string;
}

export const recurrence = {
  toRule: (pattern: RecurrencePattern, start: string) =>
    invoke<{ rule: string; description: string; next: string[] }>("plugin:recurrence|patternToRRule", { pattern, start, timeZone: localTimeZone() }),
  toPattern: (rule: string) => invoke<RecurrencePattern | null>("plugin:recurrence|rRuleToPattern", { rule, timeZone: localTimeZone() }),
  describePattern: (pattern: RecurrencePattern) => invoke<string>("plugin:recurrence|describe", { pattern, language: "fr", timeZone: localTimeZone() }),
  describeRule: (rule: string) => invoke<string>("plugin:recurrence|describe", { rule, language: "fr", timeZone: localTimeZone() }),
};
