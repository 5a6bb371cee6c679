import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { fakeHostPerTest, listLoads } from "../../test/fakeHost";
import { parsedAction } from "../../test/parsedAction";
import { DumpCapture } from "./DumpCapture";

const host = fakeHostPerTest({
  list_persons: () => [{ id: 5, name: "老王" }],
  ai_parse_dump_stream: () => null,
});

const sessionOf = () => host.callsOf("ai_parse_dump_stream").at(-1)!.args.sessionId as string;
const item = (title: string) => parsedAction(title);
const titles = () => screen.queryAllByLabelText("标题").map((i) => (i as HTMLInputElement).value);

async function parse(text: string) {
  fireEvent.change(screen.getByLabelText("倾倒内容"), { target: { value: text } });
  fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
  await waitFor(() => expect(host.callsOf("ai_parse_dump_stream").length).toBeGreaterThan(0));
}

describe("brain dump", () => {
  it("sends the trimmed text with the loaded persons and takes only its newest session's rows", async () => {
    render(<DumpCapture onSuccess={() => {}} />);
    await waitFor(() => expect(host.listenerCount("dump-parse-item")).toBe(1));
    await waitFor(() => expect(host.callsOf("list_persons")).toHaveLength(1));
    await parse("  买牛奶，找老王  ");
    const first = sessionOf();
    expect(host.callsOf("ai_parse_dump_stream")[0].args.context).toMatchObject({
      text: "买牛奶，找老王",
      persons: [{ id: 5, name: "老王" }],
    });
    act(() => host.emit("dump-parse-item", { sessionId: first, item: item("买牛奶"), index: 0 }));
    expect(titles()).toEqual(["买牛奶"]);
    expect(screen.getByText("解析中... (1 条)")).toBeInTheDocument();
    act(() =>
      host.emit("dump-parse-error", {
        sessionId: first,
        error: "AI 返回的内容无法解析为 JSON: eof",
      }),
    );
    expect(await screen.findByRole("button", { name: /重新解析/ })).toBeInTheDocument();

    // Parsing again starts a new session: the old one's late rows are dropped.
    fireEvent.click(screen.getByRole("button", { name: /重新解析/ }));
    await waitFor(() => expect(host.callsOf("ai_parse_dump_stream")).toHaveLength(2));
    const second = sessionOf();
    expect(second).not.toBe(first);
    act(() => {
      host.emit("dump-parse-item", { sessionId: first, item: item("旧的"), index: 1 });
      host.emit("dump-parse-item", { sessionId: second, item: item("找老王"), index: 0 });
      host.emit("dump-parse-done", { sessionId: second, total: 1 });
    });
    expect(titles()).toEqual(["找老王"]);
    expect(screen.getByText("解析结果 (1 条)")).toBeInTheDocument();

    // Editing the text discards the rows.
    fireEvent.change(screen.getByLabelText("倾倒内容"), { target: { value: "别的" } });
    expect(titles()).toEqual([]);
  });

  it("saves the rows in one batch and records the waiting person for that row only", async () => {
    const created = [
      { id: 11, title: "等老王" },
      { id: 12, title: "自己做" },
    ];
    host.handlers.batch_create_actions = () => created;
    host.handlers.change_action_status = () => ({});
    const onSuccess = vi.fn();
    render(<DumpCapture onSuccess={onSuccess} />);
    await waitFor(() => expect(host.listenerCount("dump-parse-done")).toBe(1));
    await parse("等老王，自己做");
    const sessionId = sessionOf();
    act(() => {
      host.emit("dump-parse-item", {
        sessionId,
        item: { ...item("等老王"), status: "waiting", waitingForPersonId: 5 },
        index: 0,
      });
      host.emit("dump-parse-item", {
        sessionId,
        item: { ...item("自己做"), status: "waiting" },
        index: 1,
      });
      host.emit("dump-parse-done", { sessionId, total: 2 });
    });
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true, shiftKey: true });
    await waitFor(() => expect(onSuccess).toHaveBeenCalled());
    expect(host.callsOf("batch_create_actions")[0].args).toEqual({
      inputs: [
        { title: "等老王", status: "waiting" },
        { title: "自己做", status: "waiting" },
      ],
    });
    expect(host.callsOf("change_action_status").map((c) => c.args)).toEqual([
      { id: 11, input: { status: "waiting", waiting_for_person_id: 5 } },
    ]);
    expect(listLoads(host)).toBe(1);
  });

  it("says when the answer was cut short, and keeps the text and the dialog after saving what came", async () => {
    host.handlers.batch_create_actions = () => [{ id: 21, title: "买牛奶" }];
    const onSuccess = vi.fn();
    render(<DumpCapture onSuccess={onSuccess} />);
    await waitFor(() => expect(host.listenerCount("dump-parse-done")).toBe(1));
    await parse("买牛奶，寄发票，约牙医");
    const sessionId = sessionOf();
    act(() => {
      host.emit("dump-parse-item", { sessionId, item: item("买牛奶"), index: 0 });
      host.emit("dump-parse-done", { sessionId, total: 1, cutShort: true });
    });
    expect(screen.getByTestId("dump-cut-short")).toHaveTextContent(
      "AI 的回答被截断，只收到 1 条任务",
    );
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true, shiftKey: true });
    await waitFor(() =>
      expect(screen.getByTestId("dump-cut-short")).toHaveTextContent("已保存 1 条"),
    );
    expect(onSuccess).not.toHaveBeenCalled();
    expect(screen.getByLabelText("倾倒内容")).toHaveValue("买牛奶，寄发票，约牙医");
    expect(titles()).toEqual([]);
    expect(screen.getByRole("button", { name: /重新解析/ })).toBeInTheDocument();
  });
});
