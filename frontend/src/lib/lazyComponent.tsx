import { lazy, Suspense, useState, type ComponentType, type ReactNode } from "react";

type Module<P> = { default: ComponentType<P> };

export interface LazyComponent<P> {
  Component: ComponentType<P>;
  // Fetches and evaluates the module now (once); later renders need no Suspense.
  preload(): Promise<void>;
}

// A component whose module loads on its first render or preload(). Once the module
// is in, it renders at once. One mounted while the module was still loading shows
// `fallback` and keeps its Suspense boundary for the rest of its life, so that it is
// never mounted twice.
export function lazyComponent<P extends object>(
  load: () => Promise<Module<P>>,
  fallback: (props: P) => ReactNode = () => null,
): LazyComponent<P> {
  let loaded: ComponentType<P> | undefined;
  let pending: Promise<void> | undefined;
  const preload = () =>
    (pending ??= load().then(
      (m) => {
        loaded = m.default;
      },
      (e: unknown) => {
        pending = undefined;
        throw e;
      },
    ));
  const Lazy = lazy(() => preload().then(() => ({ default: loaded! })));
  function Component(props: P) {
    const [Ready] = useState(() => loaded);
    if (Ready) return <Ready {...props} />;
    return (
      <Suspense fallback={fallback(props)}>
        <Lazy {...props} />
      </Suspense>
    );
  }
  return { Component, preload };
}
