// Builds the bare editor page of the notes-editor benchmark into BARE_OUT, with the editor kit the
// application ships (web/node_modules): bare imports of this folder resolve as web/src's would.
// Only bench/notes-editor/run.mjs builds it; it is no part of the application's bundle.
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const web = join(here, "..", "..", "..", "web");
const webImporter = join(web, "src", "bench-importer.js");

function resolveFromWeb() {
  return {
    name: "bare-resolve-from-web",
    enforce: "pre",
    async resolveId(id, importer, options) {
      if (!importer || !importer.startsWith(here) || /^[./\0]/.test(id) || id.includes(":")) return null;
      return this.resolve(id, webImporter, { ...options, skipSelf: true });
    },
  };
}

export default {
  root: here,
  logLevel: "warn",
  cacheDir: join(tmpdir(), "brindle-bench-bare-vite"),
  plugins: [resolveFromWeb()],
  build: {
    outDir: process.env.BARE_OUT ?? join(tmpdir(), "brindle-bench-bare"),
    emptyOutDir: true,
    assetsDir: "assets",
  },
};
