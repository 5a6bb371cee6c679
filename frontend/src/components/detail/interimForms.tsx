// Stand-ins until the shared status forms and the subtask badge are on this
// branch; same props as theirs.
function CancelOnly({ onCancel }: { onCancel(): void }) {
  return (
    <button
      type="button"
      className="rounded-md px-3 py-1 text-sm hover:bg-stone-100"
      onClick={onCancel}
    >
      取消
    </button>
  );
}

export function WaitingForDialog(props: {
  onSubmit(personId: number): Promise<void>;
  onCancel(): void;
}) {
  return <CancelOnly onCancel={props.onCancel} />;
}

export function BlockerDialog(props: {
  actionId: number;
  onSubmit(): Promise<void>;
  onCancel(): void;
}) {
  return <CancelOnly onCancel={props.onCancel} />;
}

export function SubtaskCountBadge({ parentId }: { parentId: number }) {
  void parentId;
  return null;
}
