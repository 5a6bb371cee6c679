import { useActionStore } from "../stores/actionStore";
import { useCollectionStore } from "../stores/collectionStore";
import { useProjectStore } from "../stores/projectStore";
import { useReminderLogStore } from "../stores/reminderLogStore";
import { useUiStore } from "../stores/uiStore";

export function resetStores(): void {
  for (const store of [
    useActionStore,
    useProjectStore,
    useCollectionStore,
    useReminderLogStore,
    useUiStore,
  ] as const) {
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    (store as any).setState((store as any).getInitialState(), true);
  }
}
