// Image files that reach the page by a drop, a paste or a file chooser, turned
// into what the upload commands take: the bytes and a name. The bytes travel to
// the program as bytes (the host object sends a File or a Uint8Array beside the
// call's text).

import { imageSize } from "image-size";
import { toastError } from "./toast";
import { dragCarriesFiles } from "./windowDrops";

export interface ImageUpload {
  // The file itself: the host object reads it outside the page's heap and sends
  // its bytes beside the call.
  bytes: Blob;
  name: string;
}

export const PASTED_IMAGE_NAME = "image.png";

// The context phrase of a failed or refused image upload's toast.
export const UPLOAD_FAILED = "图片上传失败";

// The largest image the program stores (the window shows no larger file).
export const MAX_IMAGE_BYTES = 64 * 1024 * 1024;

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

// The name a pasted image without one is stored under: its type's extension.
export function pastedImageName(type: string): string {
  const found = SHOWN_IMAGES.find(([mime]) => mime === type);
  return found ? `image.${found[1][0]}` : PASTED_IMAGE_NAME;
}

const extensionOf = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
};

// Why the program would refuse to store this file (in its own words), or null:
// a type the window cannot show, or a file over the size limit. Checked before
// anything of the file is read.
export function uploadRefusal(file: File): string | null {
  const shown = SHOWN_IMAGES.some(
    ([mime, extensions]) => mime === file.type || (file.name && extensions.includes(extensionOf(file.name))),
  );
  if (!shown) {
    const what = extensionOf(file.name) || file.type || "无扩展名";
    return `不支持的图片格式: ${what}`;
  }
  if (file.size > MAX_IMAGE_BYTES) {
    const tenths = Math.ceil((file.size * 10) / (1024 * 1024));
    return `图片过大: ${(tenths / 10).toFixed(1)} MiB，上限为 64 MiB`;
  }
  return null;
}

export async function toUpload(file: File): Promise<ImageUpload> {
  return { bytes: file, name: file.name || pastedImageName(file.type) };
}

// The most pixels an image may have: the program stores no larger one, and the
// page decodes none for a preview (a phone's largest photos have about 200 million).
export const MAX_IMAGE_PIXELS = 250_000_000;

// Enough of a file for the size in its header (a JPEG's comes after its Exif block).
const HEADER_BYTES = 256 * 1024;

// The width and height an image file's header states, read without decoding it;
// null when its header cannot be read (damaged, or a kind not known here).
export async function imageDimensions(
  file: Blob,
): Promise<{ width: number; height: number } | null> {
  const read = async (end: number) => {
    try {
      const size = imageSize(new Uint8Array(await file.slice(0, end).arrayBuffer()));
      const sizes = size.images?.length ? size.images : [size];
      const largest = sizes.reduce((a, b) => (b.width * b.height > a.width * a.height ? b : a));
      return largest.width > 0 && largest.height > 0
        ? { width: largest.width, height: largest.height }
        : null;
    } catch {
      return null;
    }
  };
  return (await read(HEADER_BYTES)) ?? (file.size > HEADER_BYTES ? read(file.size) : null);
}

// Whether the page may decode the file for a small picture: its header states a
// size within the budget. Decoding a file of a few bytes that claims more pixels
// would take gigabytes in the page's process.
export async function previewAllowed(file: Blob): Promise<boolean> {
  const size = await imageDimensions(file);
  return size !== null && size.width * size.height <= MAX_IMAGE_PIXELS;
}

// A small picture of an image file for a thumbnail of `size` pixels (its shorter
// side cropped to a square): decoded straight to that size, so that no picture of
// the full resolution stays in memory. Null when the file's header does not allow
// decoding it, or when it cannot be decoded.
export async function thumbnailOf(file: Blob, size: number): Promise<string | null> {
  try {
    if (!(await previewAllowed(file))) return null;
    const probe = await createImageBitmap(file, { resizeHeight: size, resizeQuality: "medium" });
    const bitmap =
      probe.width >= probe.height
        ? probe
        : await createImageBitmap(file, { resizeWidth: size, resizeQuality: "medium" });
    if (bitmap !== probe) probe.close();
    const canvas = document.createElement("canvas");
    canvas.width = size;
    canvas.height = size;
    const ctx = canvas.getContext("2d");
    if (!ctx) return null;
    ctx.drawImage(bitmap, (size - bitmap.width) / 2, (size - bitmap.height) / 2);
    bitmap.close();
    return canvas.toDataURL("image/png");
  } catch {
    return null;
  }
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
    if (f) files.push(f.name ? f : new File([f], pastedImageName(f.type), { type: f.type }));
  }
  return files;
}

// WebKitGTK hands the page a paste of another program's data (an image copied
// elsewhere) with an empty clipboardData. The paste gesture still allows the
// asynchronous Clipboard API, which does deliver the image.
export function pasteNeedsClipboardRead(data: DataTransfer | null): boolean {
  return !data || data.types.length === 0;
}

// WebKitGTK asks the X clipboard for an image only as image/png: an image that
// another program offers only as JPEG (or WebP, ...) arrives as an item without
// any type. Such a paste is toasted instead of doing nothing.
export const UNREADABLE_CLIPBOARD_IMAGE =
  "剪贴板里的图片是窗口读不了的格式（只能读取 PNG）：请先把它存成文件，再选择该文件";

export async function readClipboardImages(): Promise<File[]> {
  if (typeof navigator === "undefined" || !navigator.clipboard?.read) return [];
  try {
    const files: File[] = [];
    let untyped = false;
    for (const item of await navigator.clipboard.read()) {
      if (item.types.length === 0) untyped = true;
      const type = item.types.find((t) => t.startsWith("image/"));
      if (!type) continue;
      const blob = await item.getType(type);
      files.push(new File([blob], pastedImageName(type), { type }));
    }
    if (files.length === 0 && untyped) toastError(UPLOAD_FAILED, UNREADABLE_CLIPBOARD_IMAGE);
    return files;
  } catch {
    return [];
  }
}

// True while a drag carries files (not text or a card being moved), also files of
// another program, which come as their addresses (text/uri-list).
export function dragHasFiles(e: { dataTransfer: DataTransfer | null }): boolean {
  return dragCarriesFiles(Array.from(e.dataTransfer?.types ?? []));
}

// The type of an image file by its name's extension ("" when not an image shown).
export function imageTypeOfName(name: string): string {
  const ext = extensionOf(name);
  return SHOWN_IMAGES.find(([, extensions]) => extensions.includes(ext))?.[0] ?? "";
}
