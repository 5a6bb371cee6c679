import { Plus } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { personsApi } from "../api/personsApi";
import { toastError } from "../lib/toast";
import { useInlineEdit } from "../lib/useInlineEdit";
import type { Person } from "../types/project";
import { DialogButtons } from "./DialogButtons";

export interface WaitingForDialogProps {
  // Changes the status; a rejection keeps the form open with its choice.
  onSubmit(personId: number): Promise<void>;
  onCancel(): void;
}

// Who the action is waiting for: one person of the list, or a new one.
export function WaitingForDialog({ onSubmit, onCancel }: WaitingForDialogProps) {
  const [persons, setPersons] = useState<Person[]>([]);
  const [chosen, setChosen] = useState<number | null>(null);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState("");
  const [busyAdding, setBusyAdding] = useState(false);
  const [saving, setSaving] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    personsApi
      .listPersons(false)
      .then((list) => live && setPersons(list))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (adding) nameRef.current?.focus();
  }, [adding]);

  const addPerson = async () => {
    const trimmed = name.trim();
    if (!trimmed || busyAdding) return;
    setBusyAdding(true);
    try {
      const person = await personsApi.createPerson({ name: trimmed });
      setPersons((list) => [...list, person]);
      setChosen(person.id);
      setName("");
      setAdding(false);
    } catch (e) {
      toastError("添加联系人失败", e);
    } finally {
      setBusyAdding(false);
    }
  };
  const nameKeys = useInlineEdit({
    onCommit: () => void addPerson(),
    onCancel: () => setAdding(false),
  });

  const submit = async () => {
    if (chosen === null || saving) return;
    setSaving(true);
    try {
      await onSubmit(chosen);
    } catch {
      // the host has shown its toast; the form stays as it is
    } finally {
      setSaving(false);
    }
  };

  return (
    <div
      className="rounded-lg border border-yellow-200 bg-yellow-50 p-4 dark:border-yellow-900 dark:bg-yellow-950/40"
      data-testid="waiting-for-dialog"
    >
      <h3 className="mb-3 text-sm font-medium text-yellow-900 dark:text-yellow-200">你在等谁？</h3>
      <div className="mb-3 flex max-h-48 flex-col gap-1 overflow-y-auto" role="radiogroup">
        {persons.map((p) => (
          <label
            key={p.id}
            className="flex cursor-pointer items-center gap-2 rounded px-2 py-1 text-sm hover:bg-yellow-100"
          >
            <input
              type="radio"
              name="waiting-for"
              checked={chosen === p.id}
              onChange={() => setChosen(p.id)}
              className="accent-yellow-600"
            />
            {p.name}
          </label>
        ))}
        {persons.length === 0 && !adding && (
          <p className="text-sm text-yellow-800 dark:text-yellow-300">
            还没有联系人，在下面添加一个。
          </p>
        )}
      </div>
      {adding ? (
        <div className="mb-3 flex gap-2">
          <input
            ref={nameRef}
            value={name}
            placeholder="联系人姓名"
            aria-label="新联系人姓名"
            onChange={(e) => setName(e.target.value)}
            {...nameKeys}
            className="flex-1 rounded-md border border-yellow-300 bg-white px-2 py-1 text-sm dark:bg-stone-800"
          />
          <button
            type="button"
            disabled={busyAdding || !name.trim()}
            onClick={() => void addPerson()}
            className="rounded-md bg-yellow-500 px-3 py-1 text-sm text-yellow-950 disabled:opacity-50"
          >
            添加
          </button>
        </div>
      ) : (
        <button
          type="button"
          onClick={() => setAdding(true)}
          className="mb-3 inline-flex items-center gap-1 text-sm text-yellow-800 hover:text-yellow-900 dark:text-yellow-300 dark:hover:text-yellow-400"
        >
          <Plus className="h-4 w-4" />
          添加联系人
        </button>
      )}
      <DialogButtons
        onCancel={onCancel}
        onConfirm={() => void submit()}
        confirmLabel={saving ? "保存中..." : "标记为等待"}
        tone="bg-yellow-500 text-yellow-950 hover:bg-yellow-400"
        cancelDisabled={saving}
        confirmDisabled={saving || chosen === null}
      />
    </div>
  );
}
