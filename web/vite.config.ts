import { defineConfig, type Plugin } from "vite";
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

// Metadata every page carries: manifests, icons, install and sharing tags. A page keeps its own
// title; the bare product name becomes the full default title.
const defaultTitle = "Brindle - Assistant Productivité IA";
const description = "Assistant intelligent de productivité avec génération IA de tâches et suggestions";
const headTags = [
  `<meta name="description" content="${description}" />`,
  `<meta name="application-name" content="Brindle" />`,
  `<link rel="manifest" href="/manifest.json" />`,
  `<link rel="manifest" href="/manifest.webmanifest" />`,
  `<link rel="icon" href="/favicon.ico" sizes="any" />`,
  `<link rel="apple-touch-icon" href="/apple-touch-icon.png" />`,
  `<link rel="icon" type="image/png" sizes="192x192" href="/icon-192x192.png" />`,
  `<link rel="icon" type="image/png" sizes="512x512" href="/icon-512x512.png" />`,
  `<meta name="mobile-web-app-capable" content="yes" />`,
  `<meta name="apple-mobile-web-app-capable" content="yes" />`,
  `<meta name="apple-mobile-web-app-status-bar-style" content="default" />`,
  `<meta name="apple-mobile-web-app-title" content="Brindle" />`,
  `<meta name="format-detection" content="telephone=no" />`,
  `<meta name="theme-color" content="#000000" />`,
  `<meta property="og:title" content="${defaultTitle}" />`,
  `<meta property="og:description" content="${description}" />`,
  `<meta property="og:site_name" content="Brindle" />`,
  `<meta property="og:type" content="website" />`,
  `<meta name="twitter:card" content="summary" />`,
  `<meta name="twitter:title" content="${defaultTitle}" />`,
  `<meta name="twitter:description" content="${description}" />`,
].join("\n    ");

function pageMetadata() {
  return {
    name: "brindle-page-metadata",
    transformIndexHtml(html: string) {
      return html
        .replace(/<meta name="viewport"[^>]*>\s*/, "")
        .replace("<title>Brindle</title>", `<title>${defaultTitle}</title>`)
        .replace(
          "</head>",
          `  <meta name="viewport" content="width=device-width, initial-scale=1" />\n    ${headTags}\n  </head>`,
        );
    },
  };
}

// Pages run under a script policy that admits no inline script (script-src 'self', set by the host):
// a build that would put one in a page fails here, not silently in front of the user.
function noInlineScripts(): Plugin {
  return {
    name: "brindle-no-inline-scripts",
    enforce: "post",
    generateBundle(_options, bundle) {
      for (const [name, file] of Object.entries(bundle)) {
        if (file.type !== "asset" || !name.endsWith(".html")) continue;
        const html = String(file.source);
        for (const tag of html.match(/<script\b[^>]*>/gi) ?? [])
          if (!/\ssrc\s*=/i.test(tag)) this.error(`${name}: inline script ${tag}: the pages' script policy would refuse it`);
        const handler = /<[a-z][^>]*\son[a-z]+\s*=/i.exec(html);
        if (handler) this.error(`${name}: inline event handler in ${handler[0]}: the pages' script policy would refuse it`);
      }
    },
  };
}

export default defineConfig({
  root: pagesDir,
  publicDir: join(root, "public"),
  plugins: [react(), tailwindcss(), pageMetadata(), noInlineScripts()],
  resolve: { alias: { "@": join(root, "src") } },
  build: {
    outDir: process.env.BRINDLE_WEB_OUT ?? join(root, "dist"),
    emptyOutDir: true,
    assetsDir: "assets",
    rollupOptions: { input: htmlEntries(pagesDir) },
  },
});
