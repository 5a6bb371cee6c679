import type { ParsedAction } from "../types/ai";

// A proposed action of a brain dump with nothing set but its title.
export function parsedAction(title: string, over: Partial<ParsedAction> = {}): ParsedAction {
  return {
    title,
    projectId: null,
    status: null,
    energy: null,
    dueDate: null,
    plannedDate: null,
    waitingForPersonId: null,
    notes: null,
    ...over,
  };
}
