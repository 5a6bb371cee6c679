/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page is served from the program's own scheme (orvanta://localhost/), where
// every route falls back to index.html. Assets therefore use root paths. The entry
// script holds the frame and the first route; every other page is a chunk of its own
// (see src/routes.tsx), fetched from the same scheme when it is first shown.
function dropCrossorigin(): Plugin {
  return {
    name: "orvanta-drop-crossorigin",
    transformIndexHtml: {
      order: "post",
      handler: (html) => html.replace(/ crossorigin(="[^"]*")?/g, ""),
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), dropCrossorigin()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 100_000_000,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    // Rendering whole pages in jsdom is slow on a loaded machine; the default 5 s is too tight.
    testTimeout: 20000,
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
