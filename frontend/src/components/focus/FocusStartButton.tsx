import { ChevronDown, Timer } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import { useUiStore } from "../../stores/uiStore";
import { PomodoroPresetDialog } from "./PomodoroPresetDialog";

// The today page's start of a focus timer: the current preset at once, or
// another one from the dialog. Shown only while the timer is idle.
export function FocusStartButton() {
  const state = useUiStore((s) => s.pomodoroState);
  const preset = useUiStore((s) => s.pomodoroPreset);
  const startPomodoro = useUiStore((s) => s.startPomodoro);
  const navigate = useNavigate();
  const [choosing, setChoosing] = useState(false);
  if (state !== "idle") return null;

  const start = (value: string) => {
    startPomodoro(value);
    setChoosing(false);
    navigate("/focus");
  };
  return (
    <div className="inline-flex overflow-hidden rounded-md bg-amber-500 text-sm font-medium text-amber-950">
      <button
        type="button"
        data-testid="focus-start"
        onClick={() => start(preset)}
        className="flex items-center gap-1.5 px-3 py-1.5 hover:bg-amber-400"
      >
        <Timer className="h-4 w-4" />
        {`开始番茄专注 ${preset}`}
      </button>
      <button
        type="button"
        aria-label="选择番茄时长"
        onClick={() => setChoosing(true)}
        className="border-l border-amber-400 px-1.5 hover:bg-amber-400"
      >
        <ChevronDown className="h-4 w-4" />
      </button>
      {choosing && <PomodoroPresetDialog onSelect={start} onCancel={() => setChoosing(false)} />}
    </div>
  );
}
