// The one way pages talk to the core: invoke(cmd, args) and listen(event, handler).
// In the desktop window the host injects window.__BRINDLE__; in serve mode calls go
// over HTTP (POST /__ipc) and events arrive on the WebSocket /__events.
//
// A listener counts for the core (which hands some events, such as a due reminder's notification,
// to one page that listens) for as long as the page's event stream lives. In the window that is
// the view itself. In serve mode it is the page's socket: its first frame names the stream, every
// call names it back (X-Brindle-Stream), and each listener is registered again on every new socket,
// since the core forgets a socket's listeners when it closes.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** Reply envelope shared by both transports. */
type Envelope = { ok: true; data: unknown } | { ok: false; error: string; code?: string };

/** A rejected bridge call: `message` is the text to show, `code` is stable for branching. */
export class BridgeError extends Error {
  readonly code: string;
  constructor(message: string, code = "error") {
    super(message);
    this.name = "BridgeError";
    this.code = code;
  }
}

/** The text to show for a failed call (a BridgeError's message, or whatever else was thrown). */
export const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

type EventHandler = (payload: unknown) => void;

interface DesktopGlobal {
  platform: "desktop";
  invoke(cmd: string, args: unknown): Promise<Envelope>;
  onEvent(handler: (event: string, payload: unknown) => void): void;
}

declare global {
  interface Window {
    __BRINDLE__?: DesktopGlobal;
  }
}

/** True inside the desktop window (the host injected its global). */
export function isDesktop(): boolean {
  return typeof window !== "undefined" && window.__BRINDLE__?.platform === "desktop";
}

const handlers = new Map<string, Set<EventHandler>>();

/**
 * One listen() call: its event, the stream it is registered (or being registered) on, that
 * registration, and the core's id for it once known.
 */
interface Subscription {
  event: string;
  stream?: string;
  registration?: Promise<void>;
  coreId?: number;
}
const subscriptions = new Set<Subscription>();
// Serve mode: the id of this page's current event socket, as its first frame named it.
let streamId = "";

// The event stream is "ready" once the core delivers to this page: at once in the desktop window,
// and in serve mode when the socket's first frame, "bridge:ready", says the core has attached it.
// Events emitted before that never reach the page, so whoever keeps a copy of core state fetches
// its snapshot on each ready (the first, and after every reconnection).
const READY_EVENT = "bridge:ready";
const readyCallbacks = new Set<() => void>();
let streamReady = false;

function streamBecameReady(payload: unknown): void {
  if (!isDesktop()) {
    const stream = typeof payload === "object" && payload !== null ? (payload as { stream?: unknown }).stream : undefined;
    streamId = typeof stream === "string" ? stream : "";
    for (const subscription of subscriptions) void register(subscription).catch(() => undefined);
  }
  streamReady = true;
  for (const callback of [...readyCallbacks]) {
    try {
      callback();
    } catch (error) {
      console.error("[Bridge] event stream callback failed:", error);
    }
  }
}

function dispatch(event: string, payload: unknown): void {
  if (event === READY_EVENT) {
    streamBecameReady(payload);
    return;
  }
  for (const handler of handlers.get(event) ?? []) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`[Bridge] listener for ${event} failed:`, error);
    }
  }
}

function unwrap<T>(reply: unknown): T {
  if (typeof reply !== "object" || reply === null || !("ok" in reply)) {
    throw new BridgeError("Malformed reply from the host", "bad_reply");
  }
  const envelope = reply as Envelope;
  if (envelope.ok) return envelope.data as T;
  throw new BridgeError(envelope.error, envelope.code ?? "error");
}

function ipcToken(): string {
  return document.querySelector<HTMLMetaElement>('meta[name="brindle-ipc-token"]')?.content ?? "";
}

let socket: WebSocket | null = null;
let desktopHooked = false;

function ensureEventStream(): void {
  const desktop = window.__BRINDLE__;
  if (desktop) {
    if (!desktopHooked) {
      desktop.onEvent(dispatch);
      desktopHooked = true;
      streamReady = true;
    }
    return;
  }
  if (socket && socket.readyState <= WebSocket.OPEN) return;
  const scheme = location.protocol === "https:" ? "wss" : "ws";
  const url = `${scheme}://${location.host}/__events?token=${encodeURIComponent(ipcToken())}`;
  socket = new WebSocket(url);
  socket.onmessage = (message) => {
    try {
      const { event, payload } = JSON.parse(String(message.data)) as { event: string; payload: unknown };
      dispatch(event, payload);
    } catch (error) {
      console.error("[Bridge] unreadable event:", error);
    }
  };
  socket.onclose = () => {
    socket = null;
    streamReady = false;
    streamId = "";
    // Reconnect while somebody still listens; the server may have restarted.
    if (handlers.size > 0 || readyCallbacks.size > 0) setTimeout(ensureEventStream, 1000);
  };
}

export interface InvokeOptions {
  /** Lets the call outlive the page (a page that goes away telling the core to stop its work). */
  keepalive?: boolean;
}

const keepaliveLimit = 60 * 1024;

/** Calls a named command with one JSON object of arguments. Rejects with BridgeError. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}, options: InvokeOptions = {}): Promise<T> {
  const desktop = window.__BRINDLE__;
  if (desktop) return unwrap<T>(await desktop.invoke(cmd, args));
  let response: Response;
  const request = JSON.stringify({ cmd, args });
  try {
    response = await fetch("/__ipc", {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        "X-Brindle-Token": ipcToken(),
        ...(streamId ? { "X-Brindle-Stream": streamId } : {}),
      },
      body: request,
      // Browsers refuse a keepalive body past 64 KiB; a larger call is sent as a plain one, which
      // still reaches the host when it leaves before the page goes away.
      keepalive: options.keepalive === true && new TextEncoder().encode(request).length < keepaliveLimit,
    });
  } catch {
    throw new BridgeError("The Brindle host is not reachable", "unreachable");
  }
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    throw new BridgeError(`Unreadable reply from the host (${response.status})`, "bad_reply");
  }
  return unwrap<T>(body);
}

/** Resolves once the event stream delivers to this page. */
function streamDelivering(): Promise<void> {
  if (streamReady) return Promise.resolve();
  return new Promise((resolve) => {
    const once = () => {
      readyCallbacks.delete(once);
      resolve();
    };
    readyCallbacks.add(once);
    ensureEventStream();
  });
}

/**
 * Registers `subscription` with the core on the current stream, once: a registration already made
 * or under way on this stream is shared (two would leave one behind that no unsubscribe removes).
 */
function register(subscription: Subscription): Promise<void> {
  const stream = streamId;
  if (subscription.stream === stream && subscription.registration) return subscription.registration;
  subscription.stream = stream;
  subscription.coreId = undefined;
  const registration = invoke<{ id: number }>("plugin:event|listen", { event: subscription.event }).then(
    ({ id }) => {
      if (!subscriptions.has(subscription)) {
        // Unsubscribed while the call ran.
        void invoke("plugin:event|unlisten", { event: subscription.event, eventId: id }).catch(() => undefined);
      } else if (subscription.registration === registration) {
        subscription.coreId = id;
      }
      // Otherwise it was made on a socket that has closed since: the core forgot it with that socket.
    },
    (error: unknown) => {
      if (subscription.registration === registration) {
        subscription.stream = undefined;
        subscription.registration = undefined;
      }
      throw error;
    },
  );
  subscription.registration = registration;
  return registration;
}

/**
 * Subscribes to a core event; resolves, once the core counts this page as listening, to the
 * function that unsubscribes.
 */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const wrapped: EventHandler = (payload) => handler(payload as T);
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(wrapped);
  const subscription: Subscription = { event };
  subscriptions.add(subscription);
  const unsubscribe = () => {
    set?.delete(wrapped);
    if (set?.size === 0) handlers.delete(event);
    if (!subscriptions.delete(subscription)) return;
    const id = subscription.coreId;
    if (id !== undefined) void invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => undefined);
  };
  ensureEventStream();
  try {
    await streamDelivering();
    await register(subscription);
  } catch (error) {
    unsubscribe();
    throw error;
  }
  return unsubscribe;
}

/**
 * Calls `callback` each time the event stream (re)starts delivering to this page, and once soon
 * when it already does. Events from before a call may have been missed: a mirror of core state
 * fetches its snapshot here. Returns the function that stops the calls.
 */
export function onEventStream(callback: () => void): () => void {
  readyCallbacks.add(callback);
  ensureEventStream();
  if (streamReady) queueMicrotask(() => readyCallbacks.has(callback) && callback());
  return () => {
    readyCallbacks.delete(callback);
  };
}
