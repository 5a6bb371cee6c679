import type { ActionReference } from "../../types/records";

// The name a reference is shown by: its title; for a web address without one,
// the host; otherwise the last part of its path (the whole path when that part
// is empty, as for a folder ending in "/").
export function referenceDisplayName(
  ref: Pick<ActionReference, "ref_type" | "path" | "title">,
): string {
  if (ref.title) return ref.title;
  if (ref.ref_type === "url") {
    try {
      const host = new URL(ref.path).hostname;
      return host || ref.path;
    } catch {
      return ref.path;
    }
  }
  const last = ref.path.slice(ref.path.lastIndexOf("/") + 1);
  return last || ref.path;
}

export function isAbsoluteUrl(text: string): boolean {
  try {
    new URL(text);
    return true;
  } catch {
    return false;
  }
}
