import { createContext, type ReactNode } from "react";
import type { Action } from "../types/action";

// What a page adds under the text of its cards (the blocked page: what blocks
// each action); nothing elsewhere.
export const CardDetailContext = createContext<((action: Action) => ReactNode) | null>(null);
