// Moving between pages. Each route is its own document, so going to another page is a load of
// that page; the query string of the current one is read once per load.

export function navigate(path: string): void {
  window.location.assign(path);
}

/** A full load of `path`, replacing the current entry (used when the session ends). */
export function fullLoad(path: string): void {
  window.location.replace(path);
}

export function queryParam(name: string): string | null {
  return new URLSearchParams(window.location.search).get(name);
}

/** The target after sign-in: a path inside the application (one leading "/"), else /dashboard. */
export function safeRedirect(target: string | null): string {
  if (target && target.startsWith("/") && !target.startsWith("//") && !target.startsWith("/\\")) return target;
  return "/dashboard";
}

export function wait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * `text` when it is an http(s) address, else null. Only such links are drawn as links: the core
 * refuses any other Git link, and the desktop window opens no other scheme.
 */
export function webAddress(text: unknown): string | null {
  if (typeof text !== "string" || !/^https?:\/\/[^\s/]/i.test(text)) return null;
  try {
    const url = new URL(text);
    return url.protocol === "http:" || url.protocol === "https:" ? text : null;
  } catch {
    return null;
  }
}
