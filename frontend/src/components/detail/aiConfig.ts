import { useEffect } from "react";
import { selectAiConfigured, useAiConfigStore } from "../../stores/aiConfigStore";

// The panel loads the AI configuration once, the first time it is shown, and
// again before a request when no configuration has arrived yet. A failed load
// is ignored: the request itself then reports what is wrong.
let loadStarted = false;

export function useAiConfigOnce(active: boolean): boolean {
  useEffect(() => {
    if (!active || loadStarted) return;
    loadStarted = true;
    void useAiConfigStore.getState().loadConfig();
  }, [active]);
  return useAiConfigStore(selectAiConfigured);
}

export async function ensureAiConfig(): Promise<void> {
  const s = useAiConfigStore.getState();
  if (s.config === null && !s.isLoading) {
    loadStarted = true;
    await s.loadConfig();
  }
}

export const AI_NOT_CONFIGURED = "请先在设置中配置 AI";

// For tests that start from a fresh store.
export function resetAiConfigLoad(): void {
  loadStarted = false;
}
