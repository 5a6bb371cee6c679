import { useEffect } from "react";
import { toast } from "sonner";
import { getHost } from "../api/host";
import { sayNotice } from "./notice";

// When the page's process goes away (a crash, the system ending it), the shell loads
// the page again. Every change is stored when its command answers, so what such a
// reload can lose is at most an edit still being typed: the page tells the shell
// while a field holds typed text that was not committed yet (until the field loses
// the focus, or Enter is pressed in it), and the reloaded page says so.

export const RELOADED_TEXT = "页面已重新加载";
export const LOST_EDIT_TEXT = "未保存的编辑已丢失";

const NOT_TEXT = ["checkbox", "radio", "button", "submit", "reset", "file", "range", "color"];

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && !NOT_TEXT.includes(target.type);
}

// Keeps the shell told of an uncommitted edit; answers the function that stops.
export function watchUnsavedEdits(doc: Document = document): () => void {
  let noted = false;
  const set = (on: boolean) => {
    if (on === noted) return;
    noted = on;
    getHost()?.noteUnsavedEdit?.(on);
  };
  const onInput = (e: Event) => {
    if (isEditable(e.target)) set(true);
  };
  const onFocusOut = (e: Event) => {
    if (isEditable(e.target)) set(false);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" && !e.isComposing && e.target instanceof HTMLInputElement) set(false);
  };
  doc.addEventListener("input", onInput, true);
  doc.addEventListener("focusout", onFocusOut, true);
  doc.addEventListener("keydown", onKey, true);
  return () => {
    doc.removeEventListener("input", onInput, true);
    doc.removeEventListener("focusout", onFocusOut, true);
    doc.removeEventListener("keydown", onKey, true);
  };
}

let noticed = false;

// Once at the start of the page: after a reload by the shell, the toast with what
// was lost.
export function noticeReload(): void {
  if (noticed) return;
  noticed = true;
  const reloaded = getHost()?.reloaded;
  if (!reloaded) return;
  if (reloaded.unsavedEdit) toast(RELOADED_TEXT, { description: LOST_EDIT_TEXT });
  else toast(RELOADED_TEXT);
  sayNotice(reloaded.unsavedEdit ? `${RELOADED_TEXT} ${LOST_EDIT_TEXT}` : RELOADED_TEXT);
}

export function useReloadNotice(): void {
  useEffect(() => {
    noticeReload();
    return watchUnsavedEdits();
  }, []);
}
