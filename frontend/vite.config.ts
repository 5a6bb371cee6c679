/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page is served from the program's own scheme (orvanta://localhost/), where
// every route falls back to index.html. Assets therefore use root paths. The entry
// script holds the frame and the first route; every other page is a chunk of its own
// (see src/routes.tsx), fetched from the same scheme when it is first shown.
//
// Nothing of the page's own loads or runs before the window has painted the static
// shell of index.html. WebKit holds the first frame of a page this small until its
// load has finished, a stylesheet still loading (even one for print media) holds it
// longer, and any script, however small, first starts the script engine, which the
// frame waits for (measured with bench/startup.sh). The shell therefore only names
// its stylesheet and entry script in meta elements; the window runs its starter once
// the frame is on screen (src/platform/window/page_start.hpp), which fetches both
// (the entry renders once the stylesheet has loaded: src/main.tsx).
function entryAfterFirstPaint(): Plugin {
  return {
    name: "orvanta-entry-after-first-paint",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler: (html) =>
        html
          .replace(
            /<link rel="stylesheet"[^>]* href="([^"]+)">/,
            (_tag, href: string) => `<meta name="orvanta-style" content="${href}">`,
          )
          .replace(
            /<script type="module"[^>]* src="([^"]+)"><\/script>/,
            (_tag, src: string) => `<meta name="orvanta-entry" content="${src}">`,
          ),
    },
  };
}

// The unit tests run in a time zone whose calendar date differs from the UTC date
// at the moment of the run, so that a local day taken for a UTC one (or the other
// way round) fails them: 14 hours east of UTC from 11:00 UTC on, 12 hours west
// before that (each zone is a day apart from UTC for at least one hour around the
// switch). Set here, before the test workers start, so that they inherit it.
const testTimeZone = new Date().getUTCHours() >= 11 ? "Pacific/Kiritimati" : "Etc/GMT+12";
if (process.env.VITEST) process.env.TZ = testTimeZone;

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), entryAfterFirstPaint()],
  // Text outside ASCII is written as escapes: the web process then keeps the
  // scripts' source as one byte a character instead of two (~1.8 MB less after
  // start, measured with bench/startup.sh).
  esbuild: { charset: "ascii" },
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
    // The set-up loads every page's chunk once before a file's tests: on a loaded machine
    // that takes longer than the default 10 s of a hook.
    hookTimeout: 60000,
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    env: { TZ: testTimeZone },
  },
});
