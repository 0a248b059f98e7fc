// Serve mode answers only the person who started it, and its pages run only the application's own
// scripts: the one-time access address, what someone who knows only the address gets (another
// browser, another process of the machine), and the pages' script policy. Headless Chromium
// against `brindle serve` and a throwaway backend.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { test } from "node:test";
import { promisify } from "node:util";

import { freePort } from "./support/backend.mjs";
import { allPages } from "./support/routes.mjs";
import { startServe } from "./support/serve.mjs";
import { answerCookieBanner, ipc, signedInSuite } from "./support/session.mjs";

const suite = signedInSuite();

const accessHeading = "Ouvrez Brindle par son adresse d'accès";
const landingHeading = /Votre assistant de\s+productivité intelligent/;

// Run as a separate process that knows the address (and, for the sake of the test, the bridge
// token) but holds no cookie: what it gets for a page, a bridge call and the events socket.
const strangerScript = `
import http from "node:http";
const [origin, token] = process.argv.slice(1);
const page = await fetch(origin + "/");
const text = await page.text();
const call = await fetch(origin + "/__ipc", {
  method: "POST",
  headers: { "Content-Type": "application/json", "X-Brindle-Token": token },
  body: JSON.stringify({ cmd: "plugin:auth|getSession", args: {} }),
});
const events = await new Promise((resolve) => {
  const request = http.request(origin + "/__events?token=" + token, {
    headers: { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13", "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==" },
  });
  request.on("upgrade", (_res, socket) => { socket.destroy(); resolve(101); });
  request.on("response", (res) => { res.resume(); resolve(res.statusCode); });
  request.on("error", () => resolve("error"));
  request.end();
});
console.log(JSON.stringify({ page: page.status, token: text.includes("brindle-ipc-token") || text.includes(token), call: call.status, events }));
process.exit(0);
`;

test("serve mode: a browser or a process that only knows the address gets how to open Brindle, and no token, bridge or events", async () => {
  const { serve, browser } = suite;
  // This run's bridge token, as an admitted page holds it: even knowing it opens nothing.
  const admitted = await serve.newPage(browser);
  await admitted.goto(serve.origin + "/");
  const token = await admitted.evaluate(() => document.querySelector('meta[name="brindle-ipc-token"]').content);
  assert.match(token, /^[0-9a-f]{64}$/);
  await admitted.close();

  const stranger = await browser.newContext();
  try {
    const page = await stranger.newPage();
    for (const path of ["/", "/notes", "/dashboard"]) {
      const answer = await page.goto(serve.origin + path);
      assert.equal(answer.status(), 403, path);
      await page.getByRole("heading", { name: accessHeading }).waitFor();
      await page.getByText("utilisez l'adresse à usage unique que brindle serve affiche au démarrage").waitFor();
      assert.equal(await page.locator('meta[name="brindle-ipc-token"]').count(), 0, path);
      assert.equal((await page.content()).includes(token), false, path);
    }
    const outcome = await page.evaluate(async (token) => {
      const call = await fetch("/__ipc", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Brindle-Token": token },
        body: JSON.stringify({ cmd: "plugin:app|version", args: {} }),
      });
      const events = await new Promise((resolve) => {
        const socket = new WebSocket(`ws://${location.host}/__events?token=${token}`);
        socket.onopen = () => resolve("open");
        socket.onerror = () => resolve("refused");
      });
      return { call: call.status, code: (await call.json()).code, events };
    }, token);
    assert.deepEqual(outcome, { call: 401, code: "unauthorized", events: "refused" });
  } finally {
    await stranger.close();
  }

  const { stdout } = await promisify(execFile)(process.execPath, ["--input-type=module", "-e", strangerScript, serve.origin, token]);
  assert.deepEqual(JSON.parse(stdout), { page: 403, token: false, call: 401, events: 401 });
});

test("serve mode: the one-time address admits the first browser that opens it, once, and leaves no secret in the address bar", async () => {
  const { browser } = suite;
  const own = await startServe(suite.backend.env, { admit: false });
  const first = await browser.newContext();
  const second = await browser.newContext();
  try {
    await answerCookieBanner(first);
    const page = await first.newPage();
    await page.goto(own.access);
    assert.equal(page.url(), own.origin + "/");
    assert.match(await page.locator("h1").first().innerText(), landingHeading);
    const cookies = await first.cookies();
    assert.deepEqual(
      cookies.map(({ name, path, httpOnly, sameSite }) => ({ name, path, httpOnly, sameSite })),
      [{ name: `brindle-serve-${new URL(own.origin).port}`, path: "/", httpOnly: true, sameSite: "Strict" }],
    );
    assert.equal(await page.evaluate(() => document.cookie.includes("brindle-serve")), false, "no script reads the cookie");
    assert.equal(await ipc(page, "plugin:app|version"), "0.2.0");

    // Anyone else who opens it afterwards is told how to open the application, and let in nowhere.
    const late = await second.newPage();
    assert.equal((await late.goto(own.access)).status(), 403);
    await late.getByRole("heading", { name: accessHeading }).waitFor();
    assert.deepEqual(await second.cookies(), []);
    await assert.rejects(ipc(late, "plugin:app|version"), /Not admitted/);

    // The admitted browser opening it again is simply let in.
    await page.goto(own.access);
    assert.equal(page.url(), own.origin + "/");
  } finally {
    await first.close();
    await second.close();
    await own.stop();
  }
});

test("the pages' script policy refuses an inline script and a connection to an unlisted host, and the console says so", async () => {
  const { serve, browser, backend } = suite;
  const page = await serve.newPage(browser);
  const refusals = [];
  page.on("console", (message) => {
    if (message.text().includes("Content Security Policy")) refusals.push(message.text());
  });
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));
  });
  const answer = await page.goto(serve.origin + "/");
  const policy = answer.headers()["content-security-policy"];
  for (const directive of ["default-src 'self'", "script-src 'self'", "object-src 'none'", "base-uri 'none'", "frame-ancestors 'none'"])
    assert.ok(policy.split("; ").includes(directive), `${directive} in ${policy}`);
  assert.match(policy, new RegExp(`(^|; )connect-src 'self' [^;]*${backend.url.replace(/[.]/g, "\\.")}( |;|$)`));
  await page.locator("h1").first().waitFor();

  // Another service on this very machine, which the policy does not name.
  const unlisted = `http://127.0.0.1:${await freePort()}`;
  const outcome = await page.evaluate(
    async ({ unlisted, backend }) => {
      // What a shared note or comment could smuggle in: a script element and an inline handler.
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.body.append(script);
      const image = document.createElement("img");
      image.setAttribute("onerror", "window.__handlerRan = true");
      const failed = new Promise((resolve) => image.addEventListener("error", resolve));
      image.src = "/__missing.png";
      document.body.append(image);
      await failed;
      const connect = async (url) => {
        try {
          await fetch(url, { mode: "no-cors" });
          return "answered";
        } catch {
          return "failed";
        }
      };
      const socket = await new Promise((resolve) => {
        try {
          const ws = new WebSocket("ws://unlisted.example/steal");
          ws.onerror = () => resolve("failed");
          ws.onopen = () => resolve("open");
        } catch {
          resolve("failed");
        }
      });
      return {
        inlineRan: window.__inlineRan === true,
        handlerRan: window.__handlerRan === true,
        unlistedHost: await connect("http://unlisted.example/steal"),
        unlistedPort: await connect(`${unlisted}/steal`),
        socket,
        // The backend is named: the request goes out (whatever it answers).
        backend: await connect(`${backend}/rest/v1/`),
        violations: window.__violations,
      };
    },
    { unlisted, backend: backend.url },
  );
  assert.deepEqual(
    { ...outcome, violations: undefined },
    { inlineRan: false, handlerRan: false, unlistedHost: "failed", unlistedPort: "failed", socket: "failed", backend: "answered", violations: undefined },
  );
  const blocked = outcome.violations.map((v) => `${v.directive} ${v.blocked}`).sort();
  assert.deepEqual(blocked, [
    `connect-src ${unlisted}/steal`,
    "connect-src http://unlisted.example/steal",
    "connect-src ws://unlisted.example/steal",
    "script-src-attr inline",
    "script-src-elem inline",
  ]);
  // Chromium's wording ("Refused to execute inline script because it violates ..." in older
  // releases, "Executing inline script violates ..." in newer ones).
  const said = (pattern) => assert.ok(refusals.some((text) => pattern.test(text)), `${pattern} in:\n${refusals.join("\n")}`);
  said(/inline script (because it )?violates the following Content Security Policy directive:? ["']script-src 'self'/);
  said(/inline event handler (because it )?violates the following Content Security Policy directive:? ["']script-src 'self'/);
  const connecting = (url) =>
    new RegExp(`(Refused to connect to|Connecting to) '${url.replace(/[.]/g, "\\.")}' (because it )?violates the following Content Security Policy directive:? ["']connect-src 'self' `);
  said(connecting("http://unlisted.example/steal"));
  said(connecting(`${unlisted}/steal`));
  said(connecting("ws://unlisted.example/steal"));
  await page.close();
});

test("signed in, none of the application's pages trips the script policy", async () => {
  const { page, context } = await suite.signUp();
  const refusals = [];
  context.on("console", (message) => {
    if (message.text().includes("Content Security Policy")) refusals.push(`${page.url()}: ${message.text()}`);
  });
  await ipc(page, "plugin:tasks|addTask", { task: { title: "Tâche visible", github_url: "https://github.com/brindle/app/issues/1" } });
  for (const path of allPages) {
    await page.goto(suite.serve.origin + path);
    await page.waitForLoadState("networkidle");
  }
  assert.deepEqual(refusals, []);
});
