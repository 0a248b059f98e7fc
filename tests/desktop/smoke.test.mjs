// The real desktop window under Xvfb, driven through WebKitWebDriver: the landing page renders,
// a bridge call made by the page is answered by the core, and the script policy holds.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { command, newSession, startDriver, stopDriver, waitFor } from "./webdriver.mjs";
import { bridgeScript } from "../e2e/support/bridge-script.mjs";

const binary = process.env.BRINDLE_BINARY;
assert.ok(binary, "BRINDLE_BINARY must name the brindle executable");

test("the desktop window shows the landing page and answers bridge calls", { timeout: 120000 }, async () => {
  const data = mkdtempSync(join(tmpdir(), "brindle-desktop-"));
  process.env.BRINDLE_DATA_DIR = data;
  process.env.BRINDLE_LOG_DIR = join(data, "logs");
  const { base, proc } = await startDriver();
  let session;
  try {
    session = await newSession(base, binary, ["--automation"]);
    const s = `/session/${session}`;

    const url = await waitFor("the start page", async () => {
      const u = await command(base, "GET", `${s}/url`);
      return u.startsWith("brindle://localhost/") ? u : null;
    });
    assert.match(url, /^brindle:\/\/localhost\/(index\.html)?$/);

    const header = await waitFor("the top bar", async () => {
      const text = await command(base, "POST", `${s}/execute/sync`, {
        script: "const h = document.querySelector('header'); return h ? h.innerText : null;",
        args: [],
      });
      return text && text.includes("Commencer") ? text : null;
    });
    assert.match(header, /Brindle/);
    assert.match(header, /Connexion/);
    assert.equal(await command(base, "GET", `${s}/title`), "Brindle - Assistant Productivité IA");

    // The page-side bridge itself, over the desktop transport.
    await command(base, "POST", `${s}/execute/sync`, { script: bridgeScript(), args: [] });
    const viaBridge = await command(base, "POST", `${s}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        const { invoke, listen, isDesktop } = window.__bridgeTest;
        (async () => {
          const version = await invoke("plugin:app|version");
          let refused = null;
          try { await invoke("plugin:log|log", { message: "x" }); } catch (e) { refused = e.message; }
          const heard = new Promise((resolve) => listen("ping", resolve));
          await invoke("plugin:event|emit", { event: "ping", payload: 7 });
          return { desktop: isDesktop(), version, refused, heard: await heard };
        })().then(done, (e) => done({ thrown: String(e) }));`,
      args: [],
    });
    assert.deepEqual(viaBridge, {
      desktop: true,
      version: "0.2.0",
      refused: "Command plugin:log|log not allowed by ACL",
      heard: 7,
    });

    const invoke = (cmd, args) =>
      command(base, "POST", `${s}/execute/async`, {
        script: "const done = arguments[arguments.length - 1];" +
          "window.__BRINDLE__.invoke(arguments[0], arguments[1]).then(done, (e) => done({ thrown: String(e) }));",
        args: [cmd, args],
      });
    assert.deepEqual(await invoke("plugin:app|version", {}), { ok: true, data: "0.2.0" });
    const refused = await invoke("plugin:log|log", { message: "x" });
    assert.equal(refused.ok, false);
    assert.equal(refused.error, "Command plugin:log|log not allowed by ACL");
    const size = await invoke("plugin:window|inner_size", {});
    assert.equal(size.ok, true);
    assert.ok(size.data.width > 0 && size.data.height > 0);
    assert.deepEqual(await invoke("plugin:window|title", {}), { ok: true, data: "Brindle" });

    // The window's pages run under the same script policy as served pages: an injected inline
    // script does not run, and a connection to a host the policy does not name is refused.
    const policed = await command(base, "POST", `${s}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        (async () => {
          const violations = [];
          document.addEventListener("securitypolicyviolation", (e) => violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));
          const script = document.createElement("script");
          script.textContent = "window.__inlineRan = true";
          document.body.append(script);
          let connection;
          try { await fetch("http://unlisted.example/steal", { mode: "no-cors" }); connection = "answered"; } catch { connection = "failed"; }
          // Violation events are queued as tasks: let them arrive.
          await new Promise((resolve) => setTimeout(resolve, 0));
          return { inlineRan: window.__inlineRan === true, connection, violations };
        })().then(done, (e) => done({ thrown: String(e) }));`,
      args: [],
    });
    assert.equal(policed.inlineRan, false);
    assert.equal(policed.connection, "failed");
    const seen = policed.violations.map((v) => `${v.directive} ${v.blocked}`);
    assert.ok(seen.some((v) => /^script-src(-elem)? inline$/.test(v)), seen.join(", "));
    assert.ok(seen.some((v) => /^connect-src http:\/\/unlisted\.example/.test(v)), seen.join(", "));

    const png = await command(base, "GET", `${s}/screenshot`);
    if (process.env.BRINDLE_SCREENSHOT_DIR) writeFileSync(join(process.env.BRINDLE_SCREENSHOT_DIR, "desktop-landing.png"), Buffer.from(png, "base64"));
  } finally {
    if (session) await command(base, "DELETE", `/session/${session}`).catch(() => {});
    await stopDriver(proc);
    rmSync(data, { recursive: true, force: true });
  }
});
