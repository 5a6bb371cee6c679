import { act, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { createFakeHost, installHost, removeHost, type FakeHost } from "../../test/fakeHost";
import { useImagePasteBuffer, type ImagePasteBuffer } from "./useImagePasteBuffer";

let host: FakeHost;
let buffer: ImagePasteBuffer;

function Form() {
  const ref = useRef<HTMLFormElement>(null);
  buffer = useImagePasteBuffer({ container: ref });
  return (
    <div>
      <form ref={ref}>
        <input aria-label="inside" />
      </form>
      <input aria-label="outside" />
      <span data-testid="count">{buffer.bufferedImages.length}</span>
    </div>
  );
}

// jsdom's File cannot read itself: a stand-in with the one method the upload uses.
const png = (name: string) =>
  ({
    name,
    type: "image/png",
    arrayBuffer: async () => new Uint8Array([1, 2, 3]).buffer,
  }) as unknown as File;

// A paste carrying these files (and text that must then not be pasted).
function paste(files: File[]): Event {
  const e = new Event("paste", { bubbles: true, cancelable: true });
  const items = files.map((f) => ({ kind: "file", type: f.type, getAsFile: () => f }));
  Object.defineProperty(e, "clipboardData", {
    value: { items, types: files.length ? ["Files"] : ["text/plain"], files },
  });
  act(() => {
    window.dispatchEvent(e);
  });
  return e;
}

beforeEach(() => {
  host = installHost(
    createFakeHost({
      upload_action_notes_image: (args) => ({
        id: 1,
        action_id: args.actionId,
        file_name: "x.png",
        original_name: args.originalName,
        created_at: "",
      }),
    }),
  );
  let n = 0;
  URL.createObjectURL = () => `blob:preview-${n++}`;
  URL.revokeObjectURL = () => {};
  render(<Form />);
});
afterEach(removeHost);

const count = () => Number(screen.getByTestId("count").textContent);

describe("image paste buffer", () => {
  it("buffers images pasted while the focus is inside the form, at most ten", () => {
    screen.getByLabelText("inside").focus();
    const first = paste(Array.from({ length: 8 }, (_, i) => png(`a${i}.png`)));
    expect(first.defaultPrevented).toBe(true);
    expect(count()).toBe(8);
    paste([png("b0.png"), png("b1.png"), png("b2.png")]);
    expect(count()).toBe(10);
    expect(buffer.bufferedImages.map((i) => i.file.name).slice(8)).toEqual(["b0.png", "b1.png"]);
    const eleventh = paste([png("c.png")]);
    expect(eleventh.defaultPrevented).toBe(true);
    expect(count()).toBe(10);
  });

  it("ignores a paste outside the form and lets a paste without images proceed", () => {
    screen.getByLabelText("outside").focus();
    paste([png("a.png")]);
    expect(count()).toBe(0);
    screen.getByLabelText("inside").focus();
    const text = paste([]);
    expect(text.defaultPrevented).toBe(false);
    expect(count()).toBe(0);
  });

  it("uploads the buffered images in order and empties the buffer", async () => {
    screen.getByLabelText("inside").focus();
    paste([png("one.png"), png("two.png")]);
    await act(() => buffer.uploadAllImages(7));
    // The pasted file itself goes to the host object, which sends its bytes.
    const sent = host.callsOf("upload_action_notes_image").map((c) => c.args);
    expect(sent.map((a) => [a.actionId, (a.imageData as File).name, a.originalName])).toEqual([
      [7, "one.png", "one.png"],
      [7, "two.png", "two.png"],
    ]);
    expect(count()).toBe(0);
  });

  it("stops at the first failed upload and keeps the images not uploaded", async () => {
    screen.getByLabelText("inside").focus();
    paste([png("one.png"), png("two.png")]);
    host.handlers.upload_action_notes_image = () => Promise.reject("disk full");
    let reason: unknown;
    await act(async () => {
      reason = await buffer.uploadAllImages(7).catch((e: unknown) => e);
    });
    expect(reason).toBe("disk full");
    expect(host.callsOf("upload_action_notes_image")).toHaveLength(1);
    expect(count()).toBe(2);
    expect(buffer.isUploading).toBe(false);
  });
});
