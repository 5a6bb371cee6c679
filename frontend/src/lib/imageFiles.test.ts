import { readFileSync } from "node:fs";
import { Blob as NodeBlob } from "node:buffer";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  imageDimensions,
  MAX_IMAGE_BYTES,
  MAX_IMAGE_PIXELS,
  pastedImageName,
  thumbnailOf,
  uploadRefusal,
} from "./imageFiles";

// The shared hostile files are read as bytes.
declare module "node:fs" {
  export function readFileSync(path: string): Uint8Array;
}

// A file of `size` bytes without allocating them.
const sized = (name: string, type: string, size: number) => {
  const f = new File(["x"], name, { type });
  Object.defineProperty(f, "size", { value: size });
  return f;
};

describe("image files", () => {
  it("refuses, before reading, the types the window cannot show and files over 64 MiB", () => {
    const cases: [File, string | null][] = [
      [sized("photo.jpg", "image/jpeg", 12e6), null],
      [sized("photo.JPG", "", 12e6), null],
      [sized("", "image/png", 10), null],
      [sized("drawing.svg", "image/svg+xml", 10), null],
      [sized("limit.jpg", "image/jpeg", MAX_IMAGE_BYTES), null],
      [sized("scan.tiff", "image/tiff", 10), "不支持的图片格式: tiff"],
      [sized("photo.heic", "image/heic", 10), "不支持的图片格式: heic"],
      [sized("", "image/tiff", 10), "不支持的图片格式: image/tiff"],
      [sized("big.jpg", "image/jpeg", MAX_IMAGE_BYTES + 1), "图片过大: 64.1 MiB，上限为 64 MiB"],
      [sized("huge.png", "image/png", 65 * 1024 * 1024), "图片过大: 65.0 MiB，上限为 64 MiB"],
    ];
    for (const [file, why] of cases)
      expect([file.name, uploadRefusal(file)]).toEqual([file.name, why]);
  });

  it("names a pasted image by its type", () => {
    expect(pastedImageName("image/jpeg")).toBe("image.jpg");
    expect(pastedImageName("image/webp")).toBe("image.webp");
    expect(pastedImageName("image/png")).toBe("image.png");
    expect(pastedImageName("image/x-unknown")).toBe("image.png");
  });
});

// --- Headers of image files, as the page receives them (jsdom's Blob cannot read itself).
const blob = (...parts: Uint8Array[]) => new NodeBlob(parts) as unknown as Blob;
const bytes = (...values: number[]) => new Uint8Array(values);
const be16 = (n: number) => [n >> 8, n & 0xff];
const be32 = (n: number) => [n >>> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
const hostile = (name: string) =>
  new Uint8Array(readFileSync(resolve(__dirname, "../../../../shared/fixtures/hostile", name)));

const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));
const zeros = (n: number) => new Array<number>(n).fill(0);

// A PNG's signature and header chunk (the rest of the file is never read).
const pngHeader = (width: number, height: number) =>
  bytes(
    ...ascii("\x89PNG\r\n\x1a\n"),
    ...be32(13),
    ...ascii("IHDR"),
    ...be32(width),
    ...be32(height),
    8,
    ...zeros(8),
  );

// A JPEG: its start, an Exif block of `exif` bytes, further application blocks of
// `padding` bytes in all, then a baseline frame header of `width` x `height`.
function jpeg(width: number, height: number, { exif = 64, padding = 0 } = {}) {
  const parts = [0xff, 0xd8, 0xff, 0xe1, ...be16(exif + 2), ...ascii("Exif"), ...zeros(exif - 4)];
  for (let left = padding; left > 0; left -= 65533) {
    const n = Math.min(left, 65533);
    parts.push(0xff, 0xe2, ...be16(n + 2), ...zeros(n));
  }
  const components = [1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1];
  parts.push(0xff, 0xc0, ...be16(17), 8, ...be16(height), ...be16(width), 3, ...components);
  parts.push(0xff, 0xda, ...be16(12), 3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3f, 0, 0xff, 0xd9);
  return new Uint8Array(parts);
}

describe("image headers", () => {
  it("read the size a file's header states, or nothing when it cannot be read", async () => {
    const cases: [string, Blob, { width: number; height: number } | null][] = [
      ["a phone photo", blob(jpeg(4000, 3000)), { width: 4000, height: 3000 }],
      [
        "a photo whose frame comes after 300 KB of blocks",
        blob(jpeg(8000, 6000, { padding: 300_000 })),
        { width: 8000, height: 6000 },
      ],
      ["a PNG", blob(pngHeader(640, 480)), { width: 640, height: 480 }],
      [
        "a 35-byte GIF named .png",
        blob(hostile("gif-screen-30000-named.png")),
        { width: 30000, height: 30000 },
      ],
      [
        "a PNG claiming 50000 x 50000",
        blob(pngHeader(50000, 50000)),
        { width: 50000, height: 50000 },
      ],
      ["a JPEG the system's decoder hangs on", blob(hostile("jpeg-hang.jpg")), null],
      ["bytes that are no image", blob(bytes(1, 2, 3, 4, 5, 6, 7, 8)), null],
      ["an empty file", blob(), null],
      ["a PNG cut inside its header", blob(pngHeader(640, 480).slice(0, 20)), null],
    ];
    for (const [what, file, size] of cases)
      expect([what, await imageDimensions(file)]).toEqual([what, size]);
  });

  describe("a small picture", () => {
    const decoded: number[] = [];
    afterEach(() => {
      vi.unstubAllGlobals();
      decoded.length = 0;
    });
    // The page's decoder, standing in: notes every decode, and a canvas that draws.
    function stubDecoder() {
      vi.stubGlobal("createImageBitmap", async (file: Blob) => {
        decoded.push(file.size);
        return { width: 128, height: 96, close: () => {} };
      });
      vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({
        drawImage: () => {},
      } as unknown as CanvasRenderingContext2D);
      vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue(
        "data:image/png;base64,AAAA",
      );
    }

    it("is made of a file within the pixel budget, and never of one over it or of unreadable size", async () => {
      stubDecoder();
      const side = Math.floor(Math.sqrt(MAX_IMAGE_PIXELS));
      const cases: [string, Blob, string | null][] = [
        ["a phone photo", blob(jpeg(4000, 3000)), "data:image/png;base64,AAAA"],
        ["a 200 MP photo", blob(jpeg(16320, 12240)), "data:image/png;base64,AAAA"],
        ["a PNG at the budget", blob(pngHeader(side, side)), "data:image/png;base64,AAAA"],
        ["a PNG of 20000 x 20000", blob(pngHeader(20000, 20000)), null],
        ["a thin PNG over the budget", blob(pngHeader(128, 2_000_000)), null],
        ["a 35-byte GIF named .png", blob(hostile("gif-screen-30000-named.png")), null],
        ["a PNG claiming 50000 x 50000", blob(pngHeader(50000, 50000)), null],
        ["a JPEG the system's decoder hangs on", blob(hostile("jpeg-hang.jpg")), null],
      ];
      for (const [what, file, picture] of cases) {
        const before = decoded.length;
        expect([what, await thumbnailOf(file, 128)]).toEqual([what, picture]);
        expect([what, decoded.length > before]).toEqual([what, picture !== null]);
      }
    });
  });
});
