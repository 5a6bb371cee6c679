export interface DatePickerProps {
  value: string | null;
  onChange(value: string | null): void;
  placeholder?: string;
  disabled?: boolean;
  compact?: boolean;
  className?: string;
}

// Interim date field on a native input; the calendar popover with quick picks replaces it.
export function DatePicker({ value, onChange, disabled = false, className }: DatePickerProps) {
  return (
    <input
      type="date"
      className={className}
      disabled={disabled}
      value={value ?? ""}
      onClick={(e) => e.stopPropagation()}
      onChange={(e) => onChange(e.target.value === "" ? null : e.target.value)}
    />
  );
}
