// web/src/lib/bridge.ts compiled to a plain script that installs window.__bridgeTest, so suites
// can drive the page-side bridge itself (both transports) rather than a copy of it.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const require = createRequire(import.meta.url);
const ts = require(fileURLToPath(new URL("../../../web/node_modules/typescript", import.meta.url)));

export function bridgeScript() {
  const source = readFileSync(new URL("../../../web/src/lib/bridge.ts", import.meta.url), "utf8");
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
  });
  const body = outputText.replace(/^export\s+(?=(async\s+)?(function|class|const|let)\b)/gm, "");
  return `(() => {\n${body}\nwindow.__bridgeTest = { invoke, listen, isDesktop, BridgeError };\n})();`;
}
