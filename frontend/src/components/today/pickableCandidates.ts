import type { FocusCandidate } from "../../stores/actionStore";

// Candidates that hold no slot today and, with a search text, whose title or
// one of whose open subtasks' titles contains it (case-insensitive).
export function pickableCandidates(
  candidates: readonly FocusCandidate[],
  today: string,
  search: string,
): FocusCandidate[] {
  const needle = search.trim().toLowerCase();
  return candidates.filter(({ action, subtasks }) => {
    if (action.focus_slot !== null && action.focus_date === today) return false;
    if (needle === "") return true;
    return (
      action.title.toLowerCase().includes(needle) ||
      subtasks.some((s) => s.title.toLowerCase().includes(needle))
    );
  });
}
