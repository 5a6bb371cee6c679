import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Toaster } from "sonner";
import { useReferenceStore } from "../../stores/referenceStore";
import {
  createFakeHost,
  installHost,
  makeAction,
  removeHost,
  type FakeHost,
} from "../../test/fakeHost";
import type { ActionReference } from "../../types/records";
import { ActionReferencesPanel, SubtaskReferencesPanel } from "./ReferencePanels";

let host: FakeHost;

const ref = (
  id: number,
  action_id: number,
  path: string,
  title: string | null = null,
): ActionReference => ({
  id,
  action_id,
  ref_type: "file",
  path,
  title,
  created_at: "2026-01-01 00:00:00",
});

beforeEach(() => useReferenceStore.setState(useReferenceStore.getInitialState(), true));
afterEach(removeHost);

describe("references of a top-level action", () => {
  it("lists its own references, then each subtask's with a tag that opens the subtask", async () => {
    const parent = makeAction({ title: "父" });
    const subs = [
      makeAction({ title: "子一", parent_id: parent.id }),
      makeAction({ title: "子二", parent_id: parent.id }),
    ];
    const byAction: Record<number, ActionReference[]> = {
      [parent.id]: [ref(1, parent.id, "/a/own.txt")],
      [subs[0].id]: [ref(2, subs[0].id, "/a/one.txt")],
      [subs[1].id]: [ref(3, subs[1].id, "/a/two.txt")],
    };
    host = installHost(
      createFakeHost({ list_references: ({ actionId }) => byAction[actionId as number] ?? [] }),
    );
    const onSubtaskClick = vi.fn();
    render(
      <ActionReferencesPanel action={parent} subtasks={subs} onSubtaskClick={onSubtaskClick} />,
    );
    expect(screen.getByText("加载中...")).toBeInTheDocument();
    await screen.findByText("own.txt");
    expect([...document.querySelectorAll(".reference-name")].map((e) => e.textContent)).toEqual([
      "own.txt",
      "one.txt",
      "two.txt",
    ]);
    expect(host.callsOf("list_references").map((c) => c.args.actionId)).toEqual([
      parent.id,
      subs[0].id,
      subs[1].id,
    ]);
    fireEvent.click(screen.getByRole("button", { name: "子二" }));
    expect(onSubtaskClick).toHaveBeenCalledWith(subs[1].id);
  });

  it("shows the empty line without references", async () => {
    host = installHost(createFakeHost({ list_references: () => [] }));
    render(<ActionReferencesPanel action={makeAction()} subtasks={[]} onSubtaskClick={() => {}} />);
    expect(await screen.findByText("暂无参考资料")).toBeInTheDocument();
  });
});

describe("references of a subtask", () => {
  it("names a failed opening and keeps the list", async () => {
    const sub = makeAction({ parent_id: 1 });
    host = installHost(
      createFakeHost({
        list_references: () => [ref(9, sub.id, "/x/报告.docx", "周报")],
        open_reference: () => {
          throw "no handler";
        },
      }),
    );
    render(
      <>
        <SubtaskReferencesPanel actionId={sub.id} />
        <Toaster />
      </>,
    );
    fireEvent.click(await screen.findByRole("button", { name: "打开" }));
    expect(await screen.findByText("打开失败: no handler")).toBeInTheDocument();
    expect(screen.queryByText("暂无参考资料")).toBeNull();
    expect(screen.getByText("周报")).toHaveAttribute("title", "/x/报告.docx");
  });

  it("adds a chosen file to the store without reloading", async () => {
    const sub = makeAction({ parent_id: 1 });
    host = installHost(
      createFakeHost({
        list_references: () => [],
        create_reference: ({ actionId, input }) => ({
          ...ref(5, actionId as number, ""),
          ...(input as object),
        }),
      }),
    );
    host.plugin = async (name, method, args) => {
      host.pluginCalls.push({ name, method, args });
      return "/home/me/清单.md";
    };
    render(<SubtaskReferencesPanel actionId={sub.id} />);
    fireEvent.click(await screen.findByRole("button", { name: "添加文件" }));
    expect(await screen.findByText("清单.md")).toBeInTheDocument();
    expect(host.pluginCalls[0]).toMatchObject({
      name: "dialog",
      method: "open",
      args: { directory: false, multiple: false },
    });
    await waitFor(() => expect(host.callsOf("list_references")).toHaveLength(1));
    expect(host.callsOf("create_reference")[0].args).toEqual({
      actionId: sub.id,
      input: { ref_type: "file", path: "/home/me/清单.md" },
    });
  });
});
