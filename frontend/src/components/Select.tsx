export interface SelectOption<V extends string = string> {
  value: V;
  label: string;
  description?: string;
}

export interface SelectProps<V extends string = string> {
  value: V;
  onChange(value: V): void;
  options: SelectOption<V>[];
  placeholder?: string;
  variant?: "default" | "danger";
  emptyValue?: V;
  className?: string;
}

// Interim drop-down on a native select; the menu form replaces it.
export function Select<V extends string = string>({ value, onChange, options, placeholder = "请选择", className }: SelectProps<V>) {
  return (
    <select className={className} value={value} onChange={(e) => onChange(e.target.value as V)}>
      {!options.some((o) => o.value === value) && <option value={value}>{placeholder}</option>}
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.description ? `${o.label} - ${o.description}` : o.label}
        </option>
      ))}
    </select>
  );
}
