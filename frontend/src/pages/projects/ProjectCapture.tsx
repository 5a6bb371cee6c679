import { useState } from "react";
import { toastError } from "../../lib/toast";
import { useActionStore } from "../../stores/actionStore";

interface ProjectCaptureProps {
  placeholder: string;
  projectId: number | null;
}

// One-line capture of a "ready" action into a project (or into none).
export function ProjectCapture({ placeholder, projectId }: ProjectCaptureProps) {
  const [title, setTitle] = useState("");
  const [saving, setSaving] = useState(false);
  const createAction = useActionStore((s) => s.createAction);

  const submit = async () => {
    const text = title.trim();
    if (!text || saving) return;
    setSaving(true);
    try {
      await createAction({ title: text, status: "ready", project_id: projectId });
      setTitle("");
    } catch (e) {
      toastError("创建失败", e);
    } finally {
      setSaving(false);
    }
  };

  return (
    <input
      type="text"
      value={title}
      placeholder={placeholder}
      disabled={saving}
      onChange={(e) => setTitle(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter" && !e.nativeEvent.isComposing) submit();
      }}
      className="w-full rounded-md border border-stone-200 bg-white px-3 py-2 text-sm outline-none focus:border-amber-400 dark:border-stone-700 dark:bg-stone-900"
    />
  );
}
