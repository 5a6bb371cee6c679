// The colour keys of projects and collections. Class names are written out in
// full so that the style build keeps them.

export type ColorKey =
  "stone" | "red" | "orange" | "amber" | "green" | "cyan" | "blue" | "purple" | "pink" | "rose";

export interface ColorEntry {
  key: ColorKey;
  label: string;
  dot: string;
  bar: string;
}

export const colorKeys: readonly ColorEntry[] = [
  { key: "stone", label: "石墨", dot: "bg-stone-400", bar: "bg-stone-400" },
  { key: "red", label: "红色", dot: "bg-red-500", bar: "bg-red-500" },
  { key: "orange", label: "橙色", dot: "bg-orange-500", bar: "bg-orange-500" },
  { key: "amber", label: "琥珀", dot: "bg-amber-500", bar: "bg-amber-500" },
  { key: "green", label: "绿色", dot: "bg-green-500", bar: "bg-green-500" },
  { key: "cyan", label: "青色", dot: "bg-cyan-500", bar: "bg-cyan-500" },
  { key: "blue", label: "蓝色", dot: "bg-blue-500", bar: "bg-blue-500" },
  { key: "purple", label: "紫色", dot: "bg-purple-500", bar: "bg-purple-500" },
  { key: "pink", label: "粉色", dot: "bg-pink-500", bar: "bg-pink-500" },
  { key: "rose", label: "玫瑰", dot: "bg-rose-500", bar: "bg-rose-500" },
];

export const DEFAULT_COLOR_KEY: ColorKey = "blue";

const byKey = new Map<string, ColorEntry>(colorKeys.map((c) => [c.key, c]));

// Absent, empty and unknown values (such as "#6B7280") give blue.
export function getColor(value: string | null | undefined): ColorEntry {
  return (value && byKey.get(value)) || byKey.get(DEFAULT_COLOR_KEY)!;
}
