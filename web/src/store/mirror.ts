// A page-side mirror of one core store. It starts from the store's snapshot
// (plugin:<name>|state: {list, loading, error, ...extras}) and applies the changes the core
// publishes on "store:<name>", one per event:
//   {op: "upsert", records}   each record replaces the one with its id in place; an unknown id goes to the front
//   {op: "remove", ids}
//   {op: "reset", state}      a whole snapshot
//   {op: "status", loading, error, ...extras}   flags and extras, the list unchanged
// It computes nothing the core owns; operations are bridge calls. Pages read it through
// useMirror and never see the events.
// The large stores (tasks, notes) send no list: pages ask them for a window (window-query.ts), and
// their mirror keeps only the flags (createMirror(name, { list: false })).
import { useSyncExternalStore } from "react";
import { invoke, listen, onEventStream } from "../lib/bridge";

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

function idOf(record: unknown): string | null {
  if (typeof record !== "object" || record === null) return null;
  const id = (record as { id?: unknown }).id;
  return typeof id === "string" ? id : null;
}

/** The state after one store event; the same state object when the event changes nothing or is not one of the forms. */
export function applyStoreEvent<T>(state: StoreState<T>, event: unknown): StoreState<T> {
  if (typeof event !== "object" || event === null) return state;
  const e = event as Record<string, unknown>;
  switch (e.op) {
    case "reset":
      return isState<T>(e.state) ? e.state : state;
    case "status": {
      if (typeof e.loading !== "boolean" || !(e.error === null || typeof e.error === "string")) return state;
      const { op: _op, list: _list, ...flags } = e;
      return { ...state, ...flags, list: state.list } as StoreState<T>;
    }
    case "upsert": {
      if (!Array.isArray(e.records) || e.records.length === 0) return state;
      const list = state.list.slice();
      const at = new Map<string, number>();
      list.forEach((r, i) => {
        const id = idOf(r);
        if (id !== null) at.set(id, i);
      });
      // New records in arrival order; each goes to the front in turn, so they end up reversed.
      const added: T[] = [];
      const addedAt = new Map<string, number>();
      for (const record of e.records as T[]) {
        const id = idOf(record);
        if (id === null) continue;
        const i = at.get(id);
        const j = addedAt.get(id);
        if (i !== undefined) list[i] = record;
        else if (j !== undefined) added[j] = record;
        else addedAt.set(id, added.push(record) - 1);
      }
      const front = added.reverse();
      return { ...state, list: front.length > 0 ? [...front, ...list] : list };
    }
    case "remove": {
      if (!Array.isArray(e.ids) || e.ids.length === 0) return state;
      const gone = new Set(e.ids.filter((id): id is string => typeof id === "string"));
      const list = state.list.filter((r) => {
        const id = idOf(r);
        return id === null || !gone.has(id);
      });
      return list.length === state.list.length ? state : { ...state, list };
    }
    default:
      return state;
  }
}

/** The state after one event for a mirror that keeps no list: the flags and extras only. */
function applyStatusEvent<T>(state: StoreState<T>, event: unknown): StoreState<T> {
  if (typeof event !== "object" || event === null) return state;
  const op = (event as { op?: unknown }).op;
  if (op !== "status" && op !== "reset") return state;
  const next = applyStoreEvent(state, event);
  return next === state ? state : { ...next, list: [] };
}

export interface MirrorOptions {
  /** False: keep the flags only and drop every record (upserts, removes and the lists of snapshots). */
  list?: boolean;
}

export function createMirror<T>(name: string, { list: keepList = true }: MirrorOptions = {}): Mirror<T> {
  const apply = keepList ? applyStoreEvent<T> : applyStatusEvent<T>;
  let state: StoreState<T> = { list: [], loading: false, error: null };
  const listeners = new Set<() => void>();
  let started = false;
  // While a snapshot is on its way, events wait here and are applied over it when it lands: an
  // event may describe a change the snapshot already holds, which applying again leaves as it is.
  let waiting: unknown[] | null = null;
  let fetches = 0;
  const commit = (next: StoreState<T>) => {
    if (next === state) return;
    state = next;
    listeners.forEach((l) => l());
  };
  const onEvent = (event: unknown) => {
    if (waiting) waiting.push(event);
    else commit(apply(state, event));
  };
  const settle = (mine: number, snapshot: unknown) => {
    if (mine !== fetches) return;
    let next = isState<T>(snapshot) ? (keepList ? snapshot : { ...snapshot, list: [] }) : state;
    for (const event of waiting ?? []) next = apply(next, event);
    waiting = null;
    commit(next);
  };
  const fetchSnapshot = () => {
    const mine = ++fetches;
    waiting = waiting ?? [];
    invoke<unknown>(`plugin:${name}|state`).then(
      (snapshot) => settle(mine, snapshot),
      () => settle(mine, null),
    );
  };
  const start = () => {
    if (started) return;
    started = true;
    void listen<unknown>(`store:${name}`, onEvent);
    onEventStream(fetchSnapshot);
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
