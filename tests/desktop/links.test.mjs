// Links in the real window under Xvfb, driven through WebKitWebDriver: nothing replaces the
// application page; web addresses the user follows go to the desktop's handler for http(s),
// here a stand-in browser (a desktop entry made the default in a private XDG configuration)
// that writes each address it is given to a file; other schemes are refused.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { command, newSession, startDriver, stopDriver, waitFor } from "./webdriver.mjs";

const binary = process.env.BRINDLE_BINARY;
assert.ok(binary, "BRINDLE_BINARY must name the brindle executable");

/** A private XDG setup whose default http(s) handler appends its argument to `opened`. */
function standInBrowser(root) {
  const opened = join(root, "opened.txt");
  const script = join(root, "stand-in-browser");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  const applications = join(root, "xdg-data", "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "stand-in-browser.desktop"),
    ["[Desktop Entry]", "Type=Application", "Name=Stand-in browser", `Exec=${script} %u`, "NoDisplay=true",
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;", ""].join("\n"),
  );
  mkdirSync(join(root, "xdg-config"), { recursive: true });
  writeFileSync(
    join(root, "xdg-config", "mimeapps.list"),
    ["[Default Applications]", "x-scheme-handler/http=stand-in-browser.desktop",
      "x-scheme-handler/https=stand-in-browser.desktop", ""].join("\n"),
  );
  process.env.XDG_DATA_HOME = join(root, "xdg-data");
  process.env.XDG_CONFIG_HOME = join(root, "xdg-config");
  return () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);
}

test("outside links never replace the application; http(s) ones open in the system browser, others are refused", { timeout: 150000 }, async () => {
  const data = mkdtempSync(join(tmpdir(), "brindle-links-"));
  process.env.BRINDLE_DATA_DIR = join(data, "brindle");
  process.env.BRINDLE_LOG_DIR = join(data, "logs");
  const opened = standInBrowser(data);
  const { base, proc } = await startDriver();
  let session;
  try {
    session = await newSession(base, binary, ["--automation"]);
    const s = `/session/${session}`;
    const run = (script, args = []) => command(base, "POST", `${s}/execute/sync`, { script, args });
    await waitFor("the landing page", async () => (await run("return document.querySelector('header')?.innerText ?? null"))?.includes("Commencer"));
    const start = await command(base, "GET", `${s}/url`);

    // The links a page may hold, above everything else on the landing page. The marker shows
    // that the page in the window is still this very document. Handlers are attached by script:
    // the pages' policy runs no inline handler.
    await run(`window.__sameDocument = true;
      document.body.insertAdjacentHTML("beforeend", \`<div style="position:fixed;top:0;left:0;z-index:2147483647;background:#fff">
        <a id="file" href="file:///etc/hosts">file</a>
        <a id="ftp" href="ftp://example.test/x" target="_blank">ftp</a>
        <a id="file-window" href="#">file window</a>
        <a id="same-frame" href="https://example.test/docs/guide">docs</a>
        <a id="git" href="https://github.com/owner/repo/issues/7" target="_blank" rel="noreferrer">git</a>
        <button id="open">open</button>
      </div>\`);
      document.getElementById("file-window").addEventListener("click", (e) => { e.preventDefault(); window.open("file:///etc/hosts"); });
      document.getElementById("open").addEventListener("click", () => window.open("http://example.test/window-open", "_blank", "noopener"));`);
    const click = async (id) => {
      const element = await command(base, "POST", `${s}/element`, { using: "css selector", value: `#${id}` });
      await command(base, "POST", `${s}/element/${Object.values(element)[0]}/click`, {});
    };
    const stillHere = async () => {
      assert.equal(await command(base, "GET", `${s}/url`), start);
      assert.equal(await run("return window.__sameDocument === true"), true);
    };

    // Refused schemes and a navigation the page makes by itself: nothing leaves, nothing opens.
    for (const id of ["file", "ftp", "file-window"]) {
      await click(id);
      await stillHere();
    }
    await run("window.location.href = 'https://example.test/scripted'; return null");
    await stillHere();

    // Followed web addresses: the same frame, target=_blank, window.open.
    for (const id of ["same-frame", "git", "open"]) {
      await click(id);
      await stillHere();
    }
    const expected = ["http://example.test/window-open", "https://example.test/docs/guide", "https://github.com/owner/repo/issues/7"];
    await waitFor("the stand-in browser to be given the followed addresses", () => expected.every((u) => opened().includes(u)))
      .catch((e) => assert.fail(`${e.message}; given: ${JSON.stringify(opened())}`));
    // Nothing else was handed over (whether WebDriver's script counts as a gesture is WebKit's
    // business, so the scripted address may or may not be there; never a refused scheme).
    assert.deepEqual(opened().filter((u) => !expected.includes(u) && u !== "https://example.test/scripted"), []);
    await stillHere();

    // The page still reaches the core.
    const version = await command(base, "POST", `${s}/execute/async`, {
      script: "const done = arguments[arguments.length - 1]; window.__BRINDLE__.invoke('plugin:app|version', {}).then(done);",
      args: [],
    });
    assert.deepEqual(version, { ok: true, data: "0.2.0" });
  } finally {
    if (session) await command(base, "DELETE", `/session/${session}`).catch(() => {});
    await stopDriver(proc);
    rmSync(data, { recursive: true, force: true });
  }
});
