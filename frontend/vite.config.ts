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

// The stylesheet is not needed for the static shell (it has its own inline styles),
// and WebKit paints nothing while a stylesheet of the document is still loading: it
// is loaded for print media, so that the shell paints without waiting for it, and
// switched to all media on "load" (which waits for it), before the entry starts.
//
// The entry script runs only once the window has painted the static shell of
// index.html. As a plain module script it was evaluated before the page's first
// frame, which then waited for it (measured with bench/startup.sh: the shell and the
// first render both came ~0.15-0.3 s later). The script is fetched at once
// (modulepreload) and started after the first frame, or straight away while the
// window is hidden and no frame comes; a timer starts it if no frame came in 1 s.
function entryAfterFirstPaint(): Plugin {
  return {
    name: "orvanta-entry-after-first-paint",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler: (html) =>
        html
          .replace(
            /<link rel="stylesheet"/,
            '<link rel="stylesheet" media="print" id="orvanta-style"',
          )
          .replace(/<script type="module"[^>]* src="([^"]+)"><\/script>/, (_tag, src: string) =>
            [
              `<link rel="modulepreload" href="${src}">`,
              "<script>",
              'addEventListener("load", function () {',
              '  var style = document.getElementById("orvanta-style");',
              '  if (style) style.media = "all";',
              "  var started = false;",
              "  function start() {",
              "    if (started) return;",
              "    started = true;",
              `    import(${JSON.stringify(src)});`,
              "  }",
              '  if (document.visibilityState === "hidden") start();',
              "  else requestAnimationFrame(function () { setTimeout(start); });",
              "  setTimeout(start, 1000);",
              "});",
              "</script>",
            ].join("\n    "),
          ),
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss(), dropCrossorigin(), entryAfterFirstPaint()],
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
  },
});
