import { Timer } from "lucide-react";
import { useEffect, useState } from "react";
import { NavLink } from "react-router";
import { useUiStore } from "../stores/uiStore";

function remaining(end: number | null, now: number): string {
  if (end === null) return "00:00";
  const s = Math.max(0, Math.ceil((end - now) / 1000));
  return `${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;
}

// Shown while a focus timer runs.
export function PomodoroBadge() {
  const state = useUiStore((s) => s.pomodoroState);
  const end = useUiStore((s) => s.pomodoroEndTime);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    if (state === "idle") return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [state]);

  if (state === "idle") return null;
  return (
    <NavLink
      to="/focus"
      className="mx-3 mb-2 flex items-center gap-2 rounded-md bg-amber-100 px-3 py-1.5 text-sm text-amber-800 dark:bg-amber-900/40 dark:text-amber-200"
    >
      <Timer className="h-4 w-4" />
      <span>{state === "working" ? "专注中" : "休息中"}</span>
      <span className="ml-auto font-mono tabular-nums">{remaining(end, now)}</span>
    </NavLink>
  );
}
