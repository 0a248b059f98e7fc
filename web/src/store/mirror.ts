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

/**
 * Applies one store event: an upsert (records replace those with the same id in place; unknown ids
 * go to the front), a removal, a reset, or flags and extras only. A full state (stores that still
 * publish one) replaces the mirror as it is.
 */
export function applyStoreEvent<T>(state: StoreState<T>, event: unknown): StoreState<T> | null {
  if (isState<T>(event)) return event;
  if (typeof event !== "object" || event === null) return null;
  const e = event as Record<string, unknown>;
  const idOf = (record: unknown) => (typeof record === "object" && record !== null ? (record as { id?: unknown }).id : undefined);
  switch (e.op) {
    case "upsert": {
      if (!Array.isArray(e.records)) return null;
      const list = [...state.list];
      const fresh: T[] = [];
      for (const record of e.records as T[]) {
        const at = list.findIndex((item) => idOf(item) === idOf(record));
        if (at >= 0) list[at] = record;
        else fresh.unshift(record);
      }
      return { ...state, list: [...fresh, ...list] };
    }
    case "remove": {
      if (!Array.isArray(e.ids)) return null;
      const gone = new Set(e.ids as unknown[]);
      return { ...state, list: state.list.filter((item) => !gone.has(idOf(item))) };
    }
    case "reset":
      return isState<T>(e.state) ? e.state : null;
    case "status": {
      const { op: _op, ...rest } = e;
      const next = { ...state, ...rest, list: state.list } as StoreState<T>;
      return typeof next.loading === "boolean" && (next.error === null || typeof next.error === "string") ? next : null;
    }
    default:
      return null;
  }
}

export function createMirror<T>(name: string): Mirror<T> {
  let state: StoreState<T> = { list: [], loading: false, error: null };
  const listeners = new Set<() => void>();
  let started = false;
  const set = (event: unknown) => {
    const next = applyStoreEvent(state, event);
    if (!next) return;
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
