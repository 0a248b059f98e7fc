// A page-side mirror of one core store: holds the last {list, loading, error} the core published
// on "store:<name>", fetched once with plugin:<name>|state and kept current by the event. It
// computes nothing the core owns; operations are bridge calls.
import { useSyncExternalStore } from "react";
import { invoke, listen } from "../lib/bridge";

export interface StoreState<T> {
  list: T[];
  loading: boolean;
  error: string | null;
  [extra: string]: unknown;
}

export interface Mirror<T> {
  getState(): StoreState<T>;
  subscribe(onChange: () => void): () => void;
}

function isState<T>(value: unknown): value is StoreState<T> {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return Array.isArray(v.list) && typeof v.loading === "boolean" && (v.error === null || typeof v.error === "string");
}

export function createMirror<T>(name: string): Mirror<T> {
  let state: StoreState<T> = { list: [], loading: false, error: null };
  const listeners = new Set<() => void>();
  let started = false;
  const set = (next: unknown) => {
    if (!isState<T>(next)) return;
    state = next;
    listeners.forEach((l) => l());
  };
  const start = () => {
    if (started) return;
    started = true;
    void listen<unknown>(`store:${name}`, set);
    void invoke<unknown>(`plugin:${name}|state`).then(set, () => undefined);
  };
  return {
    getState: () => state,
    subscribe(onChange) {
      start();
      listeners.add(onChange);
      return () => listeners.delete(onChange);
    },
  };
}

export function useMirror<T, S>(mirror: Mirror<T>, select: (state: StoreState<T>) => S): S {
  return useSyncExternalStore(mirror.subscribe, () => select(mirror.getState()));
}
