// jsdom lays nothing out, and the shared stand-in IntersectionObserver never
// reports. Tests of things that wait to be scrolled into view (a card's subtask
// counter and progress hint) call this in beforeEach: every observed element
// then counts as on screen. The stand-in comes back after the test.
class VisibleObserver {
  constructor(private readonly callback: IntersectionObserverCallback) {}
  observe(target: Element) {
    queueMicrotask(() =>
      this.callback(
        [{ target, isIntersecting: true, intersectionRatio: 1 } as IntersectionObserverEntry],
        this as unknown as IntersectionObserver,
      ),
    );
  }
  unobserve() {}
  disconnect() {}
  takeRecords() {
    return [];
  }
}

export function showEverything(): void {
  const standIn = globalThis.IntersectionObserver;
  const visible = VisibleObserver as unknown as typeof IntersectionObserver;
  globalThis.IntersectionObserver = visible;
  window.IntersectionObserver = visible;
  onTestFinished(() => {
    globalThis.IntersectionObserver = standIn;
    window.IntersectionObserver = standIn;
  });
}
