import { Coffee, Timer } from "lucide-react";
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { formatMmSs, remainingMs } from "../lib/countdown";
import { cn } from "../lib/uiHelpers";
import { useUiStore } from "../stores/uiStore";

// The focus timer in the sidebar: counts down while a period has an end.
export function PomodoroBadge() {
  const state = useUiStore((s) => s.pomodoroState);
  const end = useUiStore((s) => s.pomodoroEndTime);
  const navigate = useNavigate();
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    if (state === "idle" || end === null) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [state, end]);

  if (state === "idle") return null;
  const breaking = state === "breaking";
  const Icon = breaking ? Coffee : Timer;
  const time = formatMmSs(end === null ? 0 : remainingMs(end, now));
  // Colours, icon and time say it on screen; the name says it in words.
  return (
    <button
      type="button"
      data-testid="pomodoro-badge"
      data-state={state}
      aria-label={`${breaking ? "休息中" : "专注中"} ${time}`}
      onClick={() => navigate("/focus")}
      className={cn(
        "mx-3 mb-2 flex items-center gap-2 rounded-md px-3 py-1.5 text-sm",
        breaking
          ? "bg-green-100 text-green-800 dark:bg-green-900/40 dark:text-green-200"
          : "bg-amber-100 text-amber-800 dark:bg-amber-900/40 dark:text-amber-200",
      )}
    >
      <Icon className="h-4 w-4" />
      <span className="font-mono tabular-nums">{time}</span>
    </button>
  );
}
