// The front end in headless Chromium against `brindle serve`.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, startServe } from "./support/serve.mjs";
import { bridgeScript } from "./support/bridge-script.mjs";

let server;
let browser;

before(async () => {
  server = await startServe();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test("the landing page renders its top bar and hero", async () => {
  const page = await server.newPage(browser);
  await page.goto(`${server.origin}/`);
  const header = page.locator("header");
  await header.getByText("Brindle").waitFor();
  assert.equal(await header.getByRole("link", { name: "Connexion" }).getAttribute("href"), "/login");
  assert.equal(await header.getByRole("link", { name: "Commencer" }).getAttribute("href"), "/signup");
  assert.match(await page.locator("h1").innerText(), /Votre assistant de\s+productivité intelligent/);
  const font = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
  assert.match(font, /Geist Mono/);
  assert.equal(await page.evaluate(() => document.fonts.check("16px 'Geist Mono'")), true);
  await page.close();
});

test("a bridge call from the page is answered, and a refused one names the command", async () => {
  const page = await server.newPage(browser);
  await page.goto(`${server.origin}/tasks`);
  const call = (cmd, args) =>
    page.evaluate(
      async ([cmd, args]) => {
        const token = document.querySelector('meta[name="brindle-ipc-token"]').content;
        const res = await fetch("/__ipc", {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Brindle-Token": token },
          body: JSON.stringify({ cmd, args }),
        });
        return { status: res.status, body: await res.json() };
      },
      [cmd, args],
    );
  assert.deepEqual(await call("plugin:app|version", {}), { status: 200, body: { ok: true, data: "0.2.0" } });
  const refused = await call("plugin:log|log", { message: "x" });
  assert.equal(refused.status, 403);
  assert.equal(refused.body.error, "Command plugin:log|log not allowed by ACL");
  await page.close();
});

test("the page-side bridge invokes commands and hears events in serve mode", async () => {
  const page = await server.newPage(browser);
  await page.goto(`${server.origin}/`);
  // Evaluated, not added as a script element: the pages' policy runs no inline script.
  await page.evaluate(bridgeScript());
  const outcome = await page.evaluate(async () => {
    const { invoke, listen, isDesktop, BridgeError } = window.__bridgeTest;
    const version = await invoke("plugin:app|version");
    let refused;
    try {
      await invoke("plugin:log|log", { message: "x" });
    } catch (error) {
      refused = { isBridgeError: error instanceof BridgeError, message: error.message, code: error.code };
    }
    const heard = new Promise((resolve) => {
      listen("ping", (payload) => resolve(payload));
    });
    // Emit until the event stream has joined the core's listeners.
    let payload = null;
    for (let i = 0; i < 50 && payload === null; i++) {
      await invoke("plugin:event|emit", { event: "ping", payload: { i } });
      payload = await Promise.race([heard, new Promise((r) => setTimeout(() => r(null), 50))]);
    }
    return { desktop: isDesktop(), version, refused, heard: payload !== null };
  });
  assert.deepEqual(outcome, {
    desktop: false,
    version: "0.2.0",
    refused: { isBridgeError: true, message: "Command plugin:log|log not allowed by ACL", code: "not_allowed" },
    heard: true,
  });
  await page.close();
});

test("events emitted through the bridge arrive on the page's WebSocket", async () => {
  const page = await server.newPage(browser);
  await page.goto(`${server.origin}/`);
  const payload = await page.evaluate(async () => {
    const token = document.querySelector('meta[name="brindle-ipc-token"]').content;
    const socket = new WebSocket(`ws://${location.host}/__events?token=${token}`);
    await new Promise((resolve, reject) => {
      socket.onopen = resolve;
      socket.onerror = reject;
    });
    // The socket's first frame may be the core's "bridge:ready"; the emitted event follows.
    const received = new Promise((resolve) => (socket.onmessage = (m) => {
      const frame = JSON.parse(m.data);
      if (frame.event !== "bridge:ready") resolve(frame);
    }));
    // The socket joins the core's listeners asynchronously; emit until it hears one.
    for (let i = 0; i < 50; i++) {
      await fetch("/__ipc", {
        method: "POST",
        headers: { "X-Brindle-Token": token },
        body: JSON.stringify({ cmd: "plugin:event|emit", args: { event: "hello", payload: { n: i } } }),
      });
      const got = await Promise.race([received, new Promise((r) => setTimeout(() => r(null), 50))]);
      if (got) return got;
    }
    return null;
  });
  assert.equal(payload?.event, "hello");
  await page.close();
});

test("another origin gets no access to the bridge", async () => {
  const page = await server.newPage(browser);
  await page.goto("about:blank");
  const outcome = await page.evaluate(async (origin) => {
    try {
      const res = await fetch(`${origin}/__ipc`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ cmd: "plugin:app|version" }),
      });
      return `answered ${res.status}`;
    } catch (error) {
      return "blocked";
    }
  }, server.origin);
  assert.equal(outcome, "blocked");
  await page.close();
});

test("the not-found page follows the system's dark preference", async () => {
  const page = await server.newPage(browser, { colorScheme: "dark" });
  await page.goto(`${server.origin}/404.html`);
  await page.getByText("This page could not be found.").waitFor();
  assert.equal(await page.title(), "404: This page could not be found.");
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(0, 0, 0)");
  await page.emulateMedia({ colorScheme: "light" });
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(255, 255, 255)");
  await page.close();
});
