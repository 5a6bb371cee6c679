import { Eye, EyeOff, Loader2, Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { announce } from "../../lib/announce";
import { cn } from "../../lib/uiHelpers";
import { useAiConfigStore } from "../../stores/aiConfigStore";
import type { AiConfig } from "../../types/ai";
import {
  CHOICE,
  CHOICE_ON,
  PRIMARY,
  SECONDARY,
  SectionSpinner,
  SettingsCard,
} from "./SettingsCard";

const AI_PRESETS: { label: string; apiUrl: string; modelName: string }[] = [
  { label: "DeepSeek", apiUrl: "https://api.deepseek.com/v1", modelName: "deepseek-chat" },
  {
    label: "通义千问",
    apiUrl: "https://dashscope.aliyuncs.com/compatible-mode/v1",
    modelName: "qwen-plus",
  },
  { label: "OpenAI", apiUrl: "https://api.openai.com/v1", modelName: "gpt-4o-mini" },
  { label: "Ollama", apiUrl: "http://localhost:11434/v1", modelName: "llama3.2" },
];

const OPENAI = AI_PRESETS[2];
const INITIAL_FORM: AiConfig = { apiUrl: OPENAI.apiUrl, apiKey: "", modelName: OPENAI.modelName };
const FIELD =
  "w-full rounded-md border border-stone-200 bg-white px-3 py-2 text-sm outline-none focus:border-amber-400 dark:border-stone-700 dark:bg-stone-900";

export function AiSettings() {
  const config = useAiConfigStore((s) => s.config);
  const isLoading = useAiConfigStore((s) => s.isLoading);
  const isTesting = useAiConfigStore((s) => s.isTesting);
  const testResult = useAiConfigStore((s) => s.testResult);
  const [form, setForm] = useState<AiConfig>(INITIAL_FORM);
  const [showKey, setShowKey] = useState(false);
  const [saving, setSaving] = useState(false);
  const testButton = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    void useAiConfigStore.getState().loadConfig();
  }, []);
  useEffect(() => {
    if (config) setForm(config);
  }, [config]);

  const changed = JSON.stringify(form) !== JSON.stringify(config);

  const edit = (next: AiConfig) => {
    setForm(next);
    useAiConfigStore.getState().clearTestResult();
  };

  const save = async (): Promise<boolean> => {
    setSaving(true);
    try {
      await useAiConfigStore.getState().updateConfig(form);
      return true;
    } catch {
      return false;
    } finally {
      setSaving(false);
    }
  };

  const onSave = async () => {
    if (await save()) toast.success("AI 配置已保存");
    else toast.error("保存失败");
  };

  const onTest = async () => {
    if (changed && !(await save())) {
      toast.error("保存失败，无法测试");
      return;
    }
    const r = await useAiConfigStore.getState().testConnection();
    // The result shows beside the form; it is said too, on the button.
    const info = r.modelInfo ? ` (${r.modelInfo})` : "";
    announce(`${r.success ? "" : "连接失败："}${r.message}${info}`, testButton.current);
  };

  if (isLoading) {
    return <SectionSpinner />;
  }

  return (
    <div className="flex flex-col gap-4">
      <h2 className="text-lg font-semibold">AI 设置</h2>
      <SettingsCard className="flex flex-col gap-4">
        <div className="flex items-start gap-3">
          <Sparkles className="h-5 w-5 text-amber-600 dark:text-amber-400" />
          <div>
            <p className="font-medium">AI 功能配置</p>
            <p className="text-sm text-stone-500 dark:text-stone-400">
              配置 OpenAI 兼容的 API 以启用 AI 标题和备注优化功能
            </p>
          </div>
        </div>
        <div>
          <p className="mb-1 text-sm text-stone-500 dark:text-stone-400">快速选择</p>
          <div className="flex flex-wrap gap-2">
            {AI_PRESETS.map((p) => (
              <button
                key={p.label}
                type="button"
                aria-pressed={form.apiUrl === p.apiUrl}
                onClick={() => edit({ ...form, apiUrl: p.apiUrl, modelName: p.modelName })}
                className={cn(CHOICE, form.apiUrl === p.apiUrl && CHOICE_ON)}
              >
                {p.label}
              </button>
            ))}
          </div>
        </div>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">API URL</span>
          <input
            type="text"
            data-testid="ai-url"
            value={form.apiUrl}
            placeholder={OPENAI.apiUrl}
            onChange={(e) => edit({ ...form, apiUrl: e.target.value })}
            className={FIELD}
          />
        </label>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">API Key</span>
          <div className="relative">
            <input
              type={showKey ? "text" : "password"}
              data-testid="ai-key"
              value={form.apiKey}
              placeholder="sk-..."
              autoComplete="off"
              onChange={(e) => edit({ ...form, apiKey: e.target.value })}
              className={cn(FIELD, "pr-10")}
            />
            <button
              type="button"
              aria-label={showKey ? "隐藏" : "显示"}
              onClick={() => setShowKey((v) => !v)}
              className="absolute right-2 top-1/2 -translate-y-1/2 text-stone-500 hover:text-stone-600 dark:text-stone-400 dark:hover:text-stone-200"
            >
              {showKey ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
            </button>
          </div>
        </label>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">模型名称</span>
          <input
            type="text"
            data-testid="ai-model"
            value={form.modelName}
            placeholder="gpt-4o-mini"
            onChange={(e) => edit({ ...form, modelName: e.target.value })}
            className={FIELD}
          />
        </label>
        {testResult && (
          <p
            data-testid="ai-test-result"
            className={cn(
              "rounded-md px-3 py-2 text-sm",
              testResult.success
                ? "bg-green-50 text-green-700 dark:bg-green-950/40 dark:text-green-300"
                : "bg-red-50 text-red-700 dark:bg-red-950/40 dark:text-red-300",
            )}
          >
            {testResult.message}
            {testResult.modelInfo ? ` (${testResult.modelInfo})` : ""}
          </p>
        )}
        <div className="flex gap-2">
          <button
            type="button"
            disabled={!changed || saving}
            onClick={() => void onSave()}
            className={PRIMARY}
          >
            保存
          </button>
          <button
            ref={testButton}
            type="button"
            disabled={isTesting || form.apiKey === ""}
            onClick={() => void onTest()}
            className={SECONDARY}
          >
            {isTesting && <Loader2 className="h-4 w-4 animate-spin" />}
            测试连接
          </button>
        </div>
      </SettingsCard>
    </div>
  );
}
