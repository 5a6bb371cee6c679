import { useActionStore } from "../../stores/actionStore";
import type { UpdateActionInput } from "../../types/action";

// Field updates of the panel show no message on failure: the store keeps the
// stored record and the controls show it again. Answers the saved record, or
// null after a failure.
export const updateQuietly = (id: number, input: UpdateActionInput) =>
  useActionStore
    .getState()
    .updateAction(id, input)
    .catch((e) => {
      console.error("Failed to update action:", e);
      return null;
    });
