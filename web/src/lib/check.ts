// Checks at the edge: what the core answers is verified before a page relies on it.
import { BridgeError } from "./bridge";

export type Obj = Record<string, unknown>;

export function isObject(value: unknown): value is Obj {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function expectObject(value: unknown, what: string): Obj {
  if (!isObject(value)) throw new BridgeError(`Unexpected reply for ${what}`, "bad_reply");
  return value;
}

export function optionalString(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}
