import { toast } from "sonner";
import { createFakeHost, installHost, removeHost } from "../test/fakeHost";

vi.mock("sonner", () => ({ toast: vi.fn() }));

// A fresh module for every case: the notice is given once per page load.
async function load() {
  vi.resetModules();
  return import("./reloadNotice");
}

beforeEach(() => vi.mocked(toast).mockClear());
afterEach(removeHost);

describe("the notice after the shell reloaded the page", () => {
  it.each([
    {
      reloaded: { unsavedEdit: true },
      shown: [["页面已重新加载", { description: "未保存的编辑已丢失" }]],
    },
    { reloaded: { unsavedEdit: false }, shown: [["页面已重新加载"]] },
    { reloaded: null, shown: [] },
    { reloaded: undefined, shown: [] },
  ])("reloaded $reloaded", async ({ reloaded, shown }) => {
    installHost({ ...createFakeHost(), reloaded });
    const { noticeReload } = await load();
    noticeReload();
    noticeReload();
    expect(vi.mocked(toast).mock.calls).toEqual(shown);
  });
});

describe("the shell is told of an edit not yet committed", () => {
  let notes: boolean[];
  let stop: () => void;
  beforeEach(async () => {
    notes = [];
    installHost({ ...createFakeHost(), noteUnsavedEdit: (on: boolean) => notes.push(on) });
    stop = (await load()).watchUnsavedEdits();
  });
  afterEach(() => {
    stop();
    document.body.innerHTML = "";
  });

  const field = (html: string) => {
    document.body.innerHTML = html;
    const el = document.body.firstElementChild as HTMLElement;
    if (el.hasAttribute("contenteditable"))
      Object.defineProperty(el, "isContentEditable", { value: true });
    return el;
  };
  const type = (el: HTMLElement) => el.dispatchEvent(new Event("input", { bubbles: true }));
  const key = (el: HTMLElement, k: string) =>
    el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
  const blur = (el: HTMLElement) => el.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));

  it.each([
    ['<input type="text">', [true]],
    ["<input>", [true]],
    ["<textarea></textarea>", [true]],
    ['<div contenteditable="true"></div>', [true]],
    ['<input type="checkbox">', []],
    ['<input type="range">', []],
  ])("typing into %s", (html, told) => {
    const el = field(html);
    type(el);
    type(el);
    expect(notes).toEqual(told);
  });

  it("until the field loses the focus or Enter commits it, not by Enter in a text area", () => {
    const input = field('<input type="text">');
    type(input);
    blur(input);
    type(input);
    key(input, "a");
    key(input, "Enter");
    expect(notes).toEqual([true, false, true, false]);
    const area = field("<textarea></textarea>");
    type(area);
    key(area, "Enter");
    blur(area);
    expect(notes).toEqual([true, false, true, false, true, false]);
  });
});
