import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { useInlineEdit, type InlineEditOptions } from "./useInlineEdit";

type Mode = Pick<InlineEditOptions, "commitOnBlur" | "multiline">;

// A field edited in place, as the panel and the pages use one, with a button
// beside it to take the focus to.
function Field({ mode, log }: { mode: Mode; log: string[] }) {
  const [editing, setEditing] = useState(true);
  const [text, setText] = useState("旧标题");
  const keys = useInlineEdit({
    ...mode,
    onCommit: () => {
      log.push(`commit:${text}`);
      setEditing(false);
    },
    onCancel: () => {
      log.push("cancel");
      setEditing(false);
    },
  });
  const Tag = mode.multiline ? "textarea" : "input";
  return (
    <div>
      {editing ? (
        <Tag
          autoFocus
          aria-label="名称"
          value={text}
          onChange={(e) => setText(e.target.value)}
          {...keys}
        />
      ) : (
        <button type="button" onClick={() => setEditing(true)}>
          {text}
        </button>
      )}
      <button type="button">别处</button>
    </div>
  );
}

function mount(mode: Mode) {
  const log: string[] = [];
  // What the layer around the field (the detail panel) would get.
  const outer: KeyboardEvent[] = [];
  const listener = (e: KeyboardEvent) => outer.push(e);
  window.addEventListener("keydown", listener);
  render(<Field mode={mode} log={log} />);
  const field = screen.getByLabelText("名称");
  fireEvent.change(field, { target: { value: "新标题" } });
  return {
    log,
    outer,
    field,
    cleanup: () => window.removeEventListener("keydown", listener),
  };
}

const MODES: [string, Mode][] = [
  ["Enter saves", {}],
  ["blur saves", { commitOnBlur: true }],
];

describe.each(MODES)("useInlineEdit (%s)", (_name, mode) => {
  it("saves the text on Enter, once", () => {
    const { log, field, outer, cleanup } = mount(mode);
    expect(document.activeElement).toBe(field);
    const notPrevented = fireEvent.keyDown(field, { key: "Enter" });
    expect(notPrevented).toBe(false);
    expect(log).toEqual(["commit:新标题"]);
    expect(screen.getByText("新标题")).toBeInTheDocument();
    // Enter is not kept from the layers around: it is no Escape.
    expect(outer.map((e) => e.key)).toEqual(["Enter"]);
    cleanup();
  });

  it("leaves an Enter that confirms a composition to the input method", () => {
    const { log, field, cleanup } = mount(mode);
    const notPrevented = fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    expect(notPrevented).toBe(true);
    expect(log).toEqual([]);
    expect(screen.getByLabelText("名称")).toBe(field);
    cleanup();
  });

  it("cancels on Escape without saving, and the Escape goes no further", () => {
    const { log, field, outer, cleanup } = mount(mode);
    const notPrevented = fireEvent.keyDown(field, { key: "Escape" });
    expect(notPrevented).toBe(false);
    expect(log).toEqual(["cancel"]);
    expect(outer).toEqual([]);
    expect(screen.queryByLabelText("名称")).toBeNull();
    cleanup();
  });

  it("takes no other key", () => {
    const { log, field, cleanup } = mount(mode);
    expect(fireEvent.keyDown(field, { key: "a" })).toBe(true);
    expect(fireEvent.keyDown(field, { key: "Tab" })).toBe(true);
    expect(log).toEqual([]);
    cleanup();
  });
});

describe("useInlineEdit on leaving the field", () => {
  it("saves when the field saves on blur", () => {
    const { log, cleanup } = mount({ commitOnBlur: true });
    act(() => screen.getByText("别处").focus());
    expect(log).toEqual(["commit:新标题"]);
    cleanup();
  });

  it("does nothing where Enter saves", () => {
    const { log, field, cleanup } = mount({});
    act(() => screen.getByText("别处").focus());
    expect(log).toEqual([]);
    expect(screen.getByLabelText("名称")).toBe(field);
    cleanup();
  });

  it("saves on a later blur after an Escape cancelled the edit before", () => {
    const { log, field, cleanup } = mount({ commitOnBlur: true });
    fireEvent.keyDown(field, { key: "Escape" });
    fireEvent.click(screen.getByText("新标题"));
    const reopened = screen.getByLabelText("名称");
    expect(document.activeElement).toBe(reopened);
    act(() => reopened.blur());
    expect(log).toEqual(["cancel", "commit:新标题"]);
    cleanup();
  });
});

describe("useInlineEdit in a text area", () => {
  it("keeps Enter for new lines and still cancels on Escape", () => {
    const { log, field, outer, cleanup } = mount({ commitOnBlur: true, multiline: true });
    expect(field.tagName).toBe("TEXTAREA");
    expect(fireEvent.keyDown(field, { key: "Enter" })).toBe(true);
    expect(log).toEqual([]);
    expect(fireEvent.keyDown(field, { key: "Escape" })).toBe(false);
    expect(log).toEqual(["cancel"]);
    expect(outer.map((e) => e.key)).toEqual(["Enter"]);
    cleanup();
  });
});
