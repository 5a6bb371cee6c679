import type { Modifier } from "@dnd-kit/core";

// Sortable lists move along their axis only.
export const verticalOnly: Modifier = ({ transform }) => ({ ...transform, x: 0 });
