import "@testing-library/jest-dom/vitest";

// Browser APIs that jsdom lacks and the widgets expect.
if (!window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => {},
      removeListener: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

class NoopObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
  takeRecords() {
    return [];
  }
}
for (const name of ["IntersectionObserver", "ResizeObserver"] as const) {
  if (!(name in window)) {
    Object.defineProperty(window, name, { value: NoopObserver, writable: true });
    Object.defineProperty(globalThis, name, { value: NoopObserver, writable: true });
  }
}

// Pages other than the first are chunks loaded on demand. Load them before the tests,
// as the program does shortly after its start, so that a page renders on navigation.
beforeAll(async () => {
  const { preloadPages } = await import("../routes");
  await preloadPages();
});
