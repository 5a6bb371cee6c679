import { useEffect, useRef, useState } from "react";
import { formatMmSs, remainingMs } from "../../lib/countdown";

export interface CountdownProps {
  endTime: number;
  onTimeUp(): void;
}

// The large mm:ss of the running period; calls onTimeUp once when it reaches 0.
export function Countdown({ endTime, onTimeUp }: CountdownProps) {
  const [left, setLeft] = useState(() => remainingMs(endTime, Date.now()));
  const fired = useRef(false);

  useEffect(() => {
    fired.current = false;
    setLeft(remainingMs(endTime, Date.now()));
    const timer = setInterval(() => {
      const r = remainingMs(endTime, Date.now());
      setLeft(r);
      if (r <= 0 && !fired.current) {
        fired.current = true;
        clearInterval(timer);
        onTimeUp();
      }
    }, 1000);
    return () => clearInterval(timer);
  }, [endTime, onTimeUp]);

  return (
    <div data-testid="countdown" className="font-mono text-7xl font-semibold tabular-nums">
      {formatMmSs(left)}
    </div>
  );
}
