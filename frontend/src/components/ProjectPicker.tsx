import type { Project } from "../types/project";

export interface ProjectPickerProps {
  projects: Project[];
  selectedId: number | null;
  onSelect(projectId: number | null): void;
  nullLabel?: string;
  className?: string;
}

// Interim picker on a native select; the menu form replaces it.
export function ProjectPicker({ projects, selectedId, onSelect, nullLabel = "无项目", className }: ProjectPickerProps) {
  return (
    <select
      className={className}
      value={selectedId ?? ""}
      onChange={(e) => onSelect(e.target.value === "" ? null : Number(e.target.value))}
    >
      <option value="">{nullLabel}</option>
      {projects.map((p) => (
        <option key={p.id} value={p.id}>
          {p.name}
        </option>
      ))}
    </select>
  );
}
