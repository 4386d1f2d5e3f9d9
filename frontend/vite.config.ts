import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The window serves exactly the files of this output folder from the program image,
// so everything must come out as plain files: no inlined assets, no source maps.
export default defineConfig({
  plugins: [react()],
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
