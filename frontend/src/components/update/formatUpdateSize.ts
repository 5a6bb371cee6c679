const UNITS = ["B", "KB", "MB", "GB"];

// 0 gives "0 B"; otherwise the value in its unit to one decimal, without trailing zeros.
export function formatUpdateSize(bytes: number): string {
  if (bytes <= 0) return "0 B";
  const index = Math.min(UNITS.length - 1, Math.floor(Math.log(bytes) / Math.log(1024)));
  const value = Math.round((bytes / 1024 ** index) * 10) / 10;
  return `${value} ${UNITS[index]}`;
}
