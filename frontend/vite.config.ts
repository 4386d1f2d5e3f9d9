import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";

// The start-up screen is plain markup in index.html; the application script is fetched only
// once that has been painted, so its parsing never holds back the window's first paint.
function scriptAfterFirstPaint(): Plugin {
  return {
    name: "tellwick-script-after-first-paint",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        const entry = /<script type="module" crossorigin src="([^"]+)"><\/script>/;
        const found = entry.exec(html);
        if (!found) throw new Error("index.html has no module entry script");
        const load = `<script type="module">requestAnimationFrame(() => setTimeout(() => import(${JSON.stringify(found[1])})));</script>`;
        return html.replace(entry, load);
      },
    },
  };
}

// The window serves exactly the files of this output folder from the program image,
// so everything must come out as plain files: no inlined assets, no source maps.
export default defineConfig({
  plugins: [react(), scriptAfterFirstPaint()],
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
