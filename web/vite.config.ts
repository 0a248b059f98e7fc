import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";

const root = fileURLToPath(new URL(".", import.meta.url));
const pagesDir = join(root, "pages");

// Every route is its own HTML entry (pages/<route>/index.html), so the host
// resolves "/tasks" to "/tasks/index.html" without any router rewrite.
function htmlEntries(dir: string, entries: Record<string, string> = {}): Record<string, string> {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) htmlEntries(path, entries);
    else if (name.endsWith(".html")) entries[relative(pagesDir, path).replace(/\.html$/, "")] = path;
  }
  return entries;
}

export default defineConfig({
  root: pagesDir,
  publicDir: join(root, "public"),
  plugins: [react(), tailwindcss()],
  resolve: { alias: { "@": join(root, "src") } },
  build: {
    outDir: process.env.BRINDLE_WEB_OUT ?? join(root, "dist"),
    emptyOutDir: true,
    assetsDir: "assets",
    rollupOptions: { input: htmlEntries(pagesDir) },
  },
});
