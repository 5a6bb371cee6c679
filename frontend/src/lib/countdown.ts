// Remaining time of a focus period: whole seconds, rounded down.
export function remainingMs(end: number, now: number): number {
  return Math.max(0, end - now);
}

export function formatMmSs(ms: number): string {
  const seconds = Math.floor(ms / 1000);
  const mm = String(Math.floor(seconds / 60)).padStart(2, "0");
  const ss = String(seconds % 60).padStart(2, "0");
  return `${mm}:${ss}`;
}
