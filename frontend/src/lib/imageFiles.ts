// Image files that reach the page by a drop, a paste or a file chooser, turned
// into what the upload commands take: the bytes as numbers 0 to 255 and a name.

export interface ImageUpload {
  bytes: number[];
  name: string;
}

export const PASTED_IMAGE_NAME = "image.png";

// What the file choosers offer: the image types the window shows (the program
// stores no others), by MIME type and by extension.
const SHOWN_IMAGES: [mime: string, extensions: string[]][] = [
  ["image/png", ["png"]],
  ["image/apng", ["apng"]],
  ["image/jpeg", ["jpg", "jpeg"]],
  ["image/gif", ["gif"]],
  ["image/webp", ["webp"]],
  ["image/bmp", ["bmp"]],
  ["image/x-icon", ["ico"]],
  ["image/avif", ["avif"]],
  ["image/svg+xml", ["svg"]],
];
export const SHOWN_IMAGE_ACCEPT = [
  ...SHOWN_IMAGES.map(([mime]) => mime),
  ...SHOWN_IMAGES.flatMap(([, extensions]) => extensions.map((e) => `.${e}`)),
].join(",");

export const isImageFile = (f: File) => f.type.startsWith("image/");

export async function toUpload(file: File): Promise<ImageUpload> {
  const buffer = await file.arrayBuffer();
  return { bytes: Array.from(new Uint8Array(buffer)), name: file.name || PASTED_IMAGE_NAME };
}

// The image files among dropped or chosen files, in their order.
export function imageFilesOf(list: FileList | File[] | null | undefined): File[] {
  return Array.from(list ?? []).filter(isImageFile);
}

// The image items of a paste, as files; empty when the paste carries none.
export function pastedImages(data: DataTransfer | null): File[] {
  if (!data) return [];
  const files: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== "file" || !item.type.startsWith("image/")) continue;
    const f = item.getAsFile();
    if (f) files.push(f);
  }
  return files;
}

// WebKitGTK hands the page a paste of another program's data (an image copied
// elsewhere) with an empty clipboardData. The paste gesture still allows the
// asynchronous Clipboard API, which does deliver the image.
export function pasteNeedsClipboardRead(data: DataTransfer | null): boolean {
  return !data || data.types.length === 0;
}

export async function readClipboardImages(): Promise<File[]> {
  if (typeof navigator === "undefined" || !navigator.clipboard?.read) return [];
  try {
    const files: File[] = [];
    for (const item of await navigator.clipboard.read()) {
      const type = item.types.find((t) => t.startsWith("image/"));
      if (!type) continue;
      const blob = await item.getType(type);
      files.push(new File([blob], PASTED_IMAGE_NAME, { type }));
    }
    return files;
  } catch {
    return [];
  }
}

// True while a drag carries files (not text or a card being moved).
export function dragHasFiles(e: { dataTransfer: DataTransfer | null }): boolean {
  return Array.from(e.dataTransfer?.types ?? []).includes("Files");
}
