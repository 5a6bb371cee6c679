import { createContext } from "react";

// True inside the copy of a card that follows the pointer during a drag: the
// copy shows what the store holds and asks the native side for nothing.
export const CardCopyContext = createContext(false);
