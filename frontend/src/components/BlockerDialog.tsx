import { useState } from "react";
import { blockersApi } from "../api/blockersApi";
import { analytics } from "../lib/analytics";
import { toastError, toastFailure } from "../lib/toast";
import type { BlockerType } from "../types/records";
import { DatePicker } from "./DatePicker";
import { DialogButtons } from "./DialogButtons";
import { BLOCKER_TYPES } from "./blockerTypes";
import { Select } from "./Select";

export interface BlockerDialogProps {
  actionId: number;
  // Changes the status once the blocker exists; a rejection keeps the form open.
  onSubmit(): Promise<void>;
  onCancel(): void;
}

// What blocks the action: a type, a description and an optional expected date.
export function BlockerDialog({ actionId, onSubmit, onCancel }: BlockerDialogProps) {
  const [type, setType] = useState<BlockerType>("external");
  const [description, setDescription] = useState("");
  const [date, setDate] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const submit = async () => {
    if (saving) return;
    const text = description.trim();
    if (!text) {
      toastFailure("请描述阻塞原因");
      return;
    }
    setSaving(true);
    try {
      try {
        await blockersApi.createBlocker({
          action_id: actionId,
          blocker_type: type,
          description: text,
          ...(date ? { expected_resolve_date: date } : {}),
        });
      } catch (e) {
        toastError("创建阻塞失败", e);
        return;
      }
      analytics.track("blocker_created");
      try {
        await onSubmit();
      } catch (e) {
        // The blocker exists but the status did not change: the host has shown
        // its own toast, this one names the failed step. The form stays.
        toastError("创建阻塞失败", e);
      }
    } finally {
      setSaving(false);
    }
  };

  return (
    <div
      className="rounded-lg border border-red-200 bg-red-50 p-4 dark:border-red-900 dark:bg-red-950/40"
      data-testid="blocker-dialog"
    >
      <h3 className="mb-3 text-sm font-medium text-red-900 dark:text-red-200">什么阻塞了这个？</h3>
      <label className="mb-1 block text-xs font-medium text-red-900 dark:text-red-200">类型</label>
      <div className="mb-3">
        <Select<BlockerType>
          label="类型"
          variant="danger"
          value={type}
          onChange={setType}
          options={[...BLOCKER_TYPES]}
        />
      </div>
      <label
        className="mb-1 block text-xs font-medium text-red-900 dark:text-red-200"
        htmlFor={`blocker-desc-${actionId}`}
      >
        描述
      </label>
      <textarea
        id={`blocker-desc-${actionId}`}
        rows={2}
        value={description}
        placeholder="描述是什么阻塞了你..."
        onChange={(e) => setDescription(e.target.value)}
        className="mb-3 w-full resize-none rounded-md border border-red-300 bg-white px-2 py-1 text-sm dark:bg-stone-800"
      />
      <label className="mb-1 block text-xs font-medium text-red-900 dark:text-red-200">
        预期解决日期<span className="font-normal text-red-700 dark:text-red-400">（可选）</span>
      </label>
      <div className="mb-4">
        <DatePicker label="预期解决日期" value={date} onChange={setDate} />
      </div>
      <DialogButtons
        onCancel={onCancel}
        onConfirm={() => void submit()}
        confirmLabel={saving ? "保存中..." : "标记为阻塞"}
        tone="bg-red-600 text-white hover:bg-red-700"
        cancelDisabled={saving}
        confirmDisabled={saving}
      />
    </div>
  );
}
