import { create } from "zustand";
import { aiApi } from "../api/aiApi";
import { errorText } from "../lib/uiHelpers";
import type { AiConfig, TestConnectionResult } from "../types/ai";

export interface AiConfigState {
  config: AiConfig | null;
  isLoading: boolean;
  isTesting: boolean;
  testResult: TestConnectionResult | null;
  // Set once a load has been tried, whatever its outcome: a failed load does
  // not mean "not configured", and it is not retried on every form display.
  loadAttempted: boolean;
  loadConfig(): Promise<void>;
  // Loads unless a load has already been tried.
  ensureLoaded(): Promise<void>;
  updateConfig(config: AiConfig): Promise<void>;
  testConnection(): Promise<TestConnectionResult>;
  clearTestResult(): void;
}

export const useAiConfigStore = create<AiConfigState>()((set, get) => ({
  config: null,
  isLoading: false,
  isTesting: false,
  testResult: null,
  loadAttempted: false,

  async loadConfig() {
    set({ isLoading: true, loadAttempted: true });
    try {
      set({ config: await aiApi.getAiConfig() });
    } catch (e) {
      console.error("Failed to load AI config:", e);
    } finally {
      set({ isLoading: false });
    }
  },

  async ensureLoaded() {
    if (!get().loadAttempted) await get().loadConfig();
  },

  async updateConfig(config) {
    try {
      await aiApi.setAiConfig(config);
    } catch (e) {
      console.error("Failed to update AI config:", e);
      throw e;
    }
    set({ config, testResult: null });
  },

  async testConnection() {
    set({ isTesting: true, testResult: null });
    let result: TestConnectionResult;
    try {
      result = await aiApi.testAiConnection();
    } catch (e) {
      // Rejections are texts: the native side's reason is what the user needs to see.
      result = { success: false, message: errorText(e) || "测试失败" };
    }
    set({ testResult: result, isTesting: false });
    return result;
  },

  clearTestResult: () => set({ testResult: null }),
}));

// AI counts as set up once a key is entered.
export const selectAiConfigured = (s: AiConfigState) => !!s.config && s.config.apiKey.trim() !== "";
