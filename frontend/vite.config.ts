import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { transformWithEsbuild, type Plugin } from "vite";

// The start-up screen is plain markup in index.html, styled by the few rules of startup.css
// inlined into the page. The style sheet and then the application script are fetched only once
// that has been painted: a style sheet in the page holds back its first paint until the whole
// sheet has arrived and been read, though the screen needs a dozen of its rules.
function startScreenFirst(): Plugin {
  let own: string | null = null;
  return {
    name: "tellwick-start-screen-first",
    apply: "build",
    enforce: "pre",
    // The start-up rules as written, before they join the bundled sheet.
    async transform(code, id) {
      if (id.endsWith("/src/startup.css")) {
        own = (await transformWithEsbuild(code, id, { loader: "css", minify: true })).code.trim();
      }
      return null;
    },
    transformIndexHtml: {
      order: "post",
      handler(html) {
        const script = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
        const sheet = /<link rel="stylesheet" crossorigin href="([^"]+)">/;
        const js = script.exec(html)?.[1];
        const css = sheet.exec(html)?.[1];
        if (!js) throw new Error("index.html has no module entry script");
        if (!css) throw new Error("index.html has no style sheet");
        if (own === null) throw new Error("the start-up rules (src/startup.css) are not part of the bundle");
        // The application mounts once its style sheet is in (or has failed: it runs unstyled then).
        const load =
          `<script type="module">requestAnimationFrame(() => setTimeout(() => {` +
          ` const sheet = Object.assign(document.createElement("link"), { rel: "stylesheet", crossOrigin: "", href: ${JSON.stringify(css)} });` +
          ` sheet.onload = sheet.onerror = () => import(${JSON.stringify(js)});` +
          ` document.head.append(sheet); }));</script>`;
        return html
          .replace(script, load)
          .replace(sheet, `<style>${own}</style>`);
      },
    },
  };
}

// The window serves exactly the files of this output folder from the program image,
// so everything must come out as plain files: no inlined assets, no source maps.
export default defineConfig({
  plugins: [react(), startScreenFirst()],
  base: "/",
  server: { port: 1427, strictPort: true },
  build: {
    outDir: "../build/qa/frontend",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
