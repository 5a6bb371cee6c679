import { describe, expect, it } from "vitest";
import { MAX_IMAGE_BYTES, pastedImageName, uploadRefusal } from "./imageFiles";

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
    for (const [file, why] of cases) expect([file.name, uploadRefusal(file)]).toEqual([file.name, why]);
  });

  it("names a pasted image by its type", () => {
    expect(pastedImageName("image/jpeg")).toBe("image.jpg");
    expect(pastedImageName("image/webp")).toBe("image.webp");
    expect(pastedImageName("image/png")).toBe("image.png");
    expect(pastedImageName("image/x-unknown")).toBe("image.png");
  });
});
