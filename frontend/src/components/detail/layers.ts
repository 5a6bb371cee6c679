import { useEffect } from "react";

// Layers opened above the detail panel (the notes editor, the image viewer).
// While one is open the panel leaves Escape to it.
let open = 0;

export function useLayer(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    open += 1;
    return () => {
      open -= 1;
    };
  }, [active]);
}

export const layerOpen = () => open > 0;
