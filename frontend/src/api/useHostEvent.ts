import { useEffect, useRef } from "react";
import { subscribe } from "./host";

// Listens to a shell event for as long as the calling component is mounted.
// The latest handler is always used, so callers need not memoise it.
export function useHostEvent<T>(event: string, handler: (payload: T) => void): void {
  const ref = useRef(handler);
  useEffect(() => {
    ref.current = handler;
  });
  useEffect(() => subscribe<T>(event, (payload) => ref.current(payload)), [event]);
}
