import { Check } from "lucide-react";
import { useRef, useState } from "react";
import { cn } from "../lib/uiHelpers";
import { useClickOutside } from "../lib/useClickOutside";
import { colorKeys, getColor, type ColorKey } from "./colorKeys";

interface ColorPickerProps {
  value: string | null | undefined;
  onChange(key: ColorKey): void;
  inline?: boolean;
}

function ColorGrid({ value, onChange }: Omit<ColorPickerProps, "inline">) {
  const current = getColor(value).key;
  return (
    <div className="grid grid-cols-5 gap-2" role="radiogroup" aria-label="颜色">
      {colorKeys.map((c) => (
        <button
          key={c.key}
          type="button"
          role="radio"
          aria-checked={c.key === current}
          aria-label={c.label}
          title={c.label}
          onClick={() => onChange(c.key)}
          className={cn(
            "flex h-7 w-7 items-center justify-center rounded-full transition-transform hover:scale-110",
            c.dot,
          )}
        >
          {c.key === current && <Check className="h-4 w-4 text-white" strokeWidth={3} />}
        </button>
      ))}
    </div>
  );
}

export function ColorPicker({ value, onChange, inline }: ColorPickerProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useClickOutside(root, open, () => setOpen(false));

  if (inline) return <ColorGrid value={value} onChange={onChange} />;

  return (
    <div ref={root} className="relative inline-block">
      <button
        type="button"
        title="选择颜色"
        aria-label="选择颜色"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className={cn("block h-4 w-4 rounded-full", getColor(value).dot)}
      />
      {open && (
        <div className="absolute left-0 top-6 z-50 rounded-lg border border-stone-200 bg-white p-3 shadow-lg dark:border-stone-700 dark:bg-stone-800">
          <ColorGrid
            value={value}
            onChange={(key) => {
              onChange(key);
              setOpen(false);
            }}
          />
        </div>
      )}
    </div>
  );
}
