// Files dragged in from other programs. WebKitGTK hands the page a file manager's
// drag as text/uri-list only, without the files themselves; the window reads the
// dropped files and sends their bytes as the event "window-files-dropped", with the
// point of the drop. The drop zone under that point takes them, as it takes the
// files of an ordinary drop: the zone whose drop event came without files, or,
// failing that, the zone under the point.

import { subscribe } from "../api/host";

export const DROP_ZONE_ATTRIBUTE = "data-image-drop-zone";

export interface DroppedFile {
  name: string;
  // The file's bytes, Base64.
  data: string;
}
export interface WindowFilesDropped {
  x: number;
  y: number;
  files: DroppedFile[];
}

const zones = new Map<string, (files: File[]) => void>();
let nextZone = 0;

// The two halves of one drop from another program, which arrive in either order:
// the page's drop event on a zone, and the window's files.
const PAIRING_MS = 3000;
let droppedOn: { zone: string; at: number } | null = null;
let waiting: { files: File[]; at: number; timer: number } | null = null;

// A zone's drop event that brought no files: the window's files go to this zone.
export function droppedWithoutFiles(zone: string) {
  if (waiting && Date.now() - waiting.at < PAIRING_MS) {
    const { files, timer } = waiting;
    window.clearTimeout(timer);
    waiting = null;
    zones.get(zone)?.(files);
    return;
  }
  droppedOn = { zone, at: Date.now() };
}

function takeWindowFiles(files: File[], x: number, y: number) {
  if (droppedOn && Date.now() - droppedOn.at < PAIRING_MS) {
    const { zone } = droppedOn;
    droppedOn = null;
    zones.get(zone)?.(files);
    return;
  }
  // No drop event yet: it may follow; else the zone under the point takes them.
  const timer = window.setTimeout(() => {
    waiting = null;
    const under = document.elementFromPoint(x, y)?.closest(`[${DROP_ZONE_ATTRIBUTE}]`);
    const take = under ? zones.get(under.getAttribute(DROP_ZONE_ATTRIBUTE) ?? "") : undefined;
    take?.(files);
  }, 1000);
  waiting = { files, at: Date.now(), timer };
}

export function addDropZone(onFiles: (files: File[]) => void): { id: string; remove(): void } {
  const id = String(++nextZone);
  zones.set(id, onFiles);
  return { id, remove: () => zones.delete(id) };
}

// True while a drag carries files, or the names of files from another program.
export function dragCarriesFiles(types: readonly string[]): boolean {
  return types.includes("Files") || types.includes("text/uri-list");
}

const isEditable = (t: EventTarget | null) =>
  t instanceof HTMLElement && (t.isContentEditable || t.tagName === "INPUT" || t.tagName === "TEXTAREA");

function fileOf(f: DroppedFile, typeOfName: (name: string) => string): File {
  const raw = atob(f.data);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return new File([bytes], f.name, { type: typeOfName(f.name) });
}

// Started once for the page: a dropped file never makes the view open it, a drop
// outside the zones does nothing, and the window's dropped files go to the zone
// under the drop.
export function watchWindowDrops(typeOfName: (name: string) => string): () => void {
  const stop = (e: DragEvent) => {
    if (!e.dataTransfer || !dragCarriesFiles([...e.dataTransfer.types]) || isEditable(e.target)) return;
    e.preventDefault();
  };
  window.addEventListener("dragover", stop);
  window.addEventListener("drop", stop);
  const unlisten = subscribe<WindowFilesDropped>("window-files-dropped", (p) => {
    if (p.files.length > 0) takeWindowFiles(p.files.map((f) => fileOf(f, typeOfName)), p.x, p.y);
  });
  return () => {
    window.removeEventListener("dragover", stop);
    window.removeEventListener("drop", stop);
    unlisten();
  };
}
