import { createContext, type ReactNode } from "react";
import type { Action } from "../types/action";

// What a page adds to its cards: `node` is drawn under the card's text (the blocked
// page: what blocks each action), `words` is what a screen reader hears of it (the same
// facts; the waiting page: whom the action waits for, shown by its group). Nothing
// elsewhere.
export interface CardDetail {
  node?: ReactNode;
  words: string;
}

export const CardDetailContext = createContext<((action: Action) => CardDetail | null) | null>(
  null,
);
