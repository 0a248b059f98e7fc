// A page's window onto a large core store. The page does not mirror the tasks or notes table: it
// asks the core for the slice it shows (a query answered from SQLite: filters, order, offset,
// limit, and the count of every match) and keeps only that answer.
//
// The store's change events ("store:<name>", see mirror.ts) keep it current:
//   - a changed or removed record that is on screen is patched in place at once, so an edit shows
//     without waiting for a round trip;
//   - then the query runs again, shortly after, once for a burst of events (a pull publishes
//     thousands), since a change may move a record into or out of the window or change the count;
//   - a reset (large pull, sign-out, another user) and a new event stream (the page missed events
//     while it had none) run it again at once.
// The last answer stays on screen while the next is on its way, and an answer that arrives after a
// newer one (or for a query the page has left) is dropped.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";

import { listen, messageOf, onEventStream } from "@/lib/bridge";

export interface WindowAnswer<T> {
  /** How many records match the query in all. */
  total: number;
  /** The position of rows[0] among them. */
  offset: number;
  rows: T[];
}

export interface StoreWindow<T> extends WindowAnswer<T> {
  /** True once an answer to the current query (or an earlier one, still shown) has arrived. */
  ready: boolean;
  /** True while the answer shown is not the answer to the latest query. */
  pending: boolean;
  /** The text of the last failed call, until one succeeds. */
  error: string | null;
}

/** The stores whose events a window follows. */
export type WindowedStore = "tasks" | "notes";

interface Keyed {
  id: string;
}

// Events of a burst are gathered for this long before the query runs again.
const coalesceMs = 120;

function isAnswer<T>(value: unknown): value is WindowAnswer<T> {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.total === "number" && typeof v.offset === "number" && Array.isArray(v.rows);
}

const idOf = (record: unknown): string | null => {
  if (typeof record !== "object" || record === null) return null;
  const id = (record as { id?: unknown }).id;
  return typeof id === "string" ? id : null;
};

/**
 * The shown rows after one store event: records of an upsert replace the shown ones with their
 * id, ids of a remove leave (and the count with them). Records not shown are left to the next
 * query, which knows where they belong. The same object when nothing shown changes.
 */
export function patchWindow<T extends Keyed>(answer: WindowAnswer<T>, event: unknown): WindowAnswer<T> {
  if (typeof event !== "object" || event === null) return answer;
  const e = event as Record<string, unknown>;
  if (e.op === "upsert" && Array.isArray(e.records)) {
    const changed = new Map<string, T>();
    for (const record of e.records) {
      const id = idOf(record);
      if (id !== null) changed.set(id, record as T);
    }
    let touched = false;
    const rows = answer.rows.map((row) => {
      const next = changed.get(row.id);
      if (next === undefined) return row;
      touched = true;
      return next;
    });
    return touched ? { ...answer, rows } : answer;
  }
  if (e.op === "remove" && Array.isArray(e.ids)) {
    const gone = new Set(e.ids.filter((id): id is string => typeof id === "string"));
    const rows = answer.rows.filter((row) => !gone.has(row.id));
    const removed = answer.rows.length - rows.length;
    return removed === 0 ? answer : { ...answer, rows, total: Math.max(0, answer.total - removed) };
  }
  return answer;
}

const empty: WindowAnswer<never> = { total: 0, offset: 0, rows: [] };

/**
 * One window: the current request, the answer shown, and the bookkeeping that keeps it current.
 * Works without React; useStoreWindow binds it to a component.
 */
export class WindowQuery<T extends Keyed, Q> {
  private state: StoreWindow<T> = { ...empty, ready: false, pending: false, error: null };
  private readonly listeners = new Set<() => void>();
  private request: Q | null = null;
  private key = "";
  // Calls are numbered; an answer is shown only if it is newer than the one shown and was asked
  // for the current request (number at or after `requestFrom`).
  private issued = 0;
  private shown = 0;
  private requestFrom = 1;
  private inFlight = 0;
  private again = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private stops: (() => void)[] = [];
  private running = false;

  constructor(
    private readonly store: WindowedStore,
    private readonly fetch: (request: Q) => Promise<WindowAnswer<T>>,
  ) {}

  getState = (): StoreWindow<T> => this.state;

  subscribe = (onChange: () => void): (() => void) => {
    this.listeners.add(onChange);
    return () => this.listeners.delete(onChange);
  };

  /** Follows the store's events until `stop`. Runs the request again once the listener is in place. */
  start(): void {
    if (this.running) return;
    this.running = true;
    let unlisten: (() => void) | null = null;
    let stopped = false;
    listen<unknown>(`store:${this.store}`, (event) => this.onEvent(event)).then(
      (off) => {
        if (stopped) off();
        else {
          unlisten = off;
          // Changes made between the first call and the listener's registration were not heard.
          this.refresh();
        }
      },
      () => undefined,
    );
    this.stops.push(() => {
      stopped = true;
      unlisten?.();
    });
    this.stops.push(onEventStream(() => this.refresh()));
  }

  stop(): void {
    this.running = false;
    for (const stop of this.stops.splice(0)) stop();
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Asks for `request` (null: nothing, the window empties). The same request again changes nothing. */
  setRequest(request: Q | null, key: string): void {
    if (request === null) {
      this.request = null;
      this.requestFrom = this.issued + 1;
      this.commit({ ...empty, ready: false, pending: false, error: null });
      return;
    }
    if (this.request !== null && this.key === key) return;
    this.request = request;
    this.key = key;
    this.requestFrom = this.issued + 1;
    this.run();
  }

  /** Runs the current request again at once (a "Réessayer" button). */
  retry = (): void => this.refresh();

  /** Runs the current request again at once. */
  refresh(): void {
    if (this.request === null) return;
    this.run();
  }

  private commit(next: StoreWindow<T>): void {
    if (next === this.state) return;
    this.state = next;
    this.listeners.forEach((l) => l());
  }

  private run(): void {
    const request = this.request;
    if (request === null) return;
    const mine = ++this.issued;
    this.inFlight += 1;
    if (!this.state.pending) this.commit({ ...this.state, pending: true });
    this.fetch(request).then(
      (answer) => this.land(mine, answer, null),
      (error: unknown) => this.land(mine, null, messageOf(error)),
    );
  }

  private land(mine: number, answer: unknown, error: string | null): void {
    this.inFlight -= 1;
    if (mine >= this.requestFrom && mine > this.shown) {
      this.shown = mine;
      const latest = mine === this.issued;
      if (error === null && isAnswer<T>(answer)) {
        this.commit({ total: answer.total, offset: answer.offset, rows: answer.rows, ready: true, pending: !latest, error: null });
      } else {
        this.commit({ ...this.state, pending: !latest, error: error ?? "Réponse illisible du cœur" });
      }
    }
    if (this.again && this.inFlight === 0) {
      this.again = false;
      this.run();
    }
  }

  private onEvent(event: unknown): void {
    if (typeof event !== "object" || event === null) return;
    const op = (event as { op?: unknown }).op;
    if (op === "reset") {
      this.refresh();
      return;
    }
    if (op === "status") {
      // The end of a pull: whatever it changed has been published; one more look settles it.
      if ((event as { loading?: unknown }).loading === false) this.soon();
      return;
    }
    if (op !== "upsert" && op !== "remove") return;
    const patched = patchWindow(this.state, event);
    if (patched !== this.state) this.commit({ ...this.state, ...patched });
    this.soon();
  }

  /** Runs the request again after the current burst of events, once. */
  private soon(): void {
    if (this.request === null || this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      // A call already on its way may have been answered before these changes: one more after it.
      if (this.inFlight > 0) this.again = true;
      else this.run();
    }, coalesceMs);
  }
}

/**
 * The window of `store` that `fetch(request)` answers, kept current by the store's events.
 * `request` null asks for nothing. Requests are compared by value (their JSON text); `fetch` is
 * read once, on the first draw (pass a module-level wrapper).
 */
export function useStoreWindow<T extends Keyed, Q>(
  store: WindowedStore,
  fetch: (request: Q) => Promise<WindowAnswer<T>>,
  request: Q | null,
): StoreWindow<T> & { retry: () => void } {
  const [query] = useState(() => new WindowQuery<T, Q>(store, fetch));
  useEffect(() => {
    query.start();
    return () => query.stop();
  }, [query]);
  const key = request === null ? "" : JSON.stringify(request);
  useEffect(() => {
    query.setRequest(request, key);
    // `request` is compared through its key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query, key]);
  const state = useSyncExternalStore(query.subscribe, query.getState);
  return { ...state, retry: query.retry };
}

/**
 * Records of `store` by id (the core's get<Records> {ids}), kept current like a window: the
 * live ones among `ids`, in the core's order. An empty list asks for nothing.
 */
export function useStoreRecords<T extends Keyed>(
  store: WindowedStore,
  get: (ids: string[]) => Promise<T[]>,
  ids: string[],
): { records: T[]; ready: boolean } {
  const fetch = useMemo(() => async (wanted: string[]) => {
    const rows = await get(wanted);
    return { total: rows.length, offset: 0, rows };
  }, [get]);
  const state = useStoreWindow<T, string[]>(store, fetch, ids.length > 0 ? ids : null);
  return { records: state.rows, ready: state.ready && !state.pending };
}

/**
 * A number that changes (shortly after, once per burst) whenever `store` publishes a change: for
 * screens whose content the core computes from the store (calendar events, board metrics) and
 * must be asked for again.
 */
export function useStoreRevision(store: WindowedStore): number {
  const [revision, setRevision] = useState(0);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let unlisten: (() => void) | null = null;
    let stopped = false;
    const bump = () => {
      if (timer !== null) return;
      timer = setTimeout(() => {
        timer = null;
        setRevision((r) => r + 1);
      }, coalesceMs);
    };
    listen<unknown>(`store:${store}`, bump).then(
      (off) => (stopped ? off() : (unlisten = off)),
      () => undefined,
    );
    const stopStream = onEventStream(bump);
    return () => {
      stopped = true;
      unlisten?.();
      stopStream();
      if (timer !== null) clearTimeout(timer);
    };
  }, [store]);
  return revision;
}
