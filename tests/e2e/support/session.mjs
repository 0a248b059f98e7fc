// A clean account per test: sign-up through the core, the mailed confirmation link opened in a
// fresh browser context, which then lands on the dashboard signed in.
import { after, afterEach, before } from "node:test";

import { startBackend } from "./backend.mjs";
import { launchBrowser, startServe } from "./serve.mjs";

/** Every test account's password. */
export const password = "correct-horse-7";
let counter = 0;

/** Calls a bridge command from the page, as the page itself would. Rejects with the error text. */
export async function ipc(page, cmd, args = {}) {
  const reply = await page.evaluate(
    async ([cmd, args]) => {
      const token = document.querySelector('meta[name="brindle-ipc-token"]')?.content ?? "";
      const res = await fetch("/__ipc", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Brindle-Token": token },
        body: JSON.stringify({ cmd, args }),
      });
      return res.json();
    },
    [cmd, args],
  );
  if (!reply.ok) {
    const error = new Error(reply.error);
    error.code = reply.code;
    throw error;
  }
  return reply.data;
}

/** The visitor has already chosen about cookies, so the banner never covers the bottom of the window. */
export async function answerCookieBanner(context) {
  await context.addInitScript(() => {
    if (localStorage.getItem("brindle-cookie-consent") !== null) return;
    localStorage.setItem("brindle-cookie-consent", "true");
    localStorage.setItem("brindle-cookie-preferences", JSON.stringify({ necessary: true, analytics: false, marketing: false }));
  });
}

/**
 * Signs a new user up and in. Returns { context, page, email } with the page on /dashboard.
 * `contextOptions` go to the context (browser.newContext) (viewport, colorScheme, ...), but `welcomeTour`.
 */
export async function signUpFresh(browser, serve, backend, contextOptions = {}) {
  counter += 1;
  const email = `user.${Date.now()}.${counter}@example.com`;
  const { welcomeTour = false, ...options } = contextOptions;
  const context = await serve.newContext(browser, { viewport: { width: 1280, height: 800 }, ...options });
  // The dashboard greets a new user with a tour that covers the page; suites that are not about it
  // start as a user who has already seen it (`welcomeTour: true` keeps the new user's first visit).
  if (!welcomeTour) await context.addInitScript(() => window.localStorage.setItem("brindle-has-seen-tour", "true"));
  await answerCookieBanner(context);
  const page = await context.newPage();
  // The sign-up page, not /login: one core serves the suite, and the sign-in page of a core
  // still signed in as the previous test's user goes straight on to its dashboard.
  await page.goto(serve.origin + "/signup");
  const { error } = await ipc(page, "plugin:auth|signUp", {
    email,
    password,
    options: { emailRedirectTo: `${serve.origin}/auth/callback` },
  });
  if (error) throw new Error(`sign-up failed: ${error.message}`);
  let mail;
  for (let i = 0; i < 50 && !mail?.link; i += 1) {
    [mail] = await backend.mail(email);
    if (!mail?.link) await new Promise((r) => setTimeout(r, 100));
  }
  if (!mail?.link) throw new Error("no confirmation mail");
  await page.goto(mail.link);
  await page.waitForURL(/\/dashboard$/, { timeout: 20000 });
  await page.getByRole("heading", { name: /Welcome back/ }).waitFor();
  return { context, page, email };
}

/** Polls `probe` until it returns a truthy value (or throws after `timeoutMs`). */
export async function eventually(probe, what, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  let last;
  while (Date.now() < until) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${what} did not happen (last: ${last})`);
}

/**
 * One throwaway backend, one `brindle serve` and one headless browser for a whole suite, and a clean
 * account per test (`signUp`) whose browser context is closed after the test. `prepare` runs first
 * (environment the backend or serve should see); `ready` gets the suite once all three run;
 * `browserArgs` are further Chromium switches.
 */
export function signedInSuite({ prepare, ready, browserArgs = [] } = {}) {
  const suite = {
    backend: undefined,
    serve: undefined,
    browser: undefined,
    context: undefined,
    async signUp(contextOptions) {
      const session = await signUpFresh(suite.browser, suite.serve, suite.backend, contextOptions);
      suite.context = session.context;
      return session;
    },
  };
  before(async () => {
    prepare?.();
    suite.backend = await startBackend();
    suite.serve = await startServe(suite.backend.env);
    suite.browser = await launchBrowser(browserArgs);
    ready?.(suite);
  });
  afterEach(async () => {
    await suite.context?.close();
    suite.context = undefined;
  });
  after(async () => {
    await suite.browser?.close();
    await suite.serve?.stop();
    await suite.backend?.stop();
  });
  return suite;
}
