import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { useCollectionStore } from "../../stores/collectionStore";
import { useProjectStore } from "../../stores/projectStore";
import {
  createFakeHost,
  flush,
  installHost,
  makeProject,
  removeHost,
  type FakeHost,
} from "../../test/fakeHost";
import { resetStores } from "../../test/resetStores";
import type { Project, ProjectCollection } from "../../types/project";
import { CollectionDetail } from "./CollectionDetail";

let host: FakeHost;

const collection: ProjectCollection = {
  id: 4,
  name: "生活",
  color: "green",
  description: "家里的事",
  sort_order: 0,
  created_at: "2026-01-01 00:00:00",
  updated_at: "2026-01-01 00:00:00",
};

const project = makeProject;

function mount(projects: Project[]) {
  host = installHost(
    createFakeHost({
      get_collection_stats: () => ({
        project_count: 0,
        action_stats: { inbox: 0, ready: 2, doing: 0, waiting: 0, blocked: 1, done: 0, dropped: 5 },
      }),
      update_collection: ({ input }) => ({ ...collection, ...(input as object) }),
    }),
  );
  useCollectionStore.setState({ collections: [collection] });
  useProjectStore.setState({ projects });
  render(
    <MemoryRouter>
      <CollectionDetail collection={useCollectionStore.getState().collections[0]} />
    </MemoryRouter>,
  );
}

beforeEach(resetStores);
afterEach(removeHost);

describe("collection detail", () => {
  it("offers no archived project, counts only its own, and shows the chips in order", async () => {
    mount([
      project(1, { collection_id: null }), // the built-in project
      project(2, { collection_id: 4 }),
      project(3, { is_archived: true, status: "archived" }),
      project(5, { status: "archived" }),
    ]);
    expect(screen.getByRole("button", { name: "添加项目" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "添加项目" })).toHaveAttribute(
      "title",
      "没有可添加的项目",
    );
    expect(await screen.findAllByTestId("stat-chip")).toHaveLength(2);
    expect(screen.getAllByTestId("stat-chip").map((c) => c.textContent)).toEqual([
      "可行动 2",
      "已阻塞 1",
    ]);
    expect(screen.getByTestId("collection-counts")).toHaveTextContent(/^1 个项目/);
  });

  it("an emptied description is saved as an empty text", async () => {
    mount([]);
    fireEvent.click(screen.getByTestId("collection-description"));
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    await waitFor(() => expect(host.callsOf("update_collection")).toHaveLength(1));
    expect(host.callsOf("update_collection")[0].args).toEqual({
      id: 4,
      input: { description: "" },
    });
    expect(screen.getByText("暂无项目，点击上方「添加项目」按钮添加")).toBeInTheDocument();
  });
});

describe("collection statistics across a change of collection", () => {
  const other: ProjectCollection = { ...collection, id: 9, name: "工作" };
  const stats = (ready: number) => ({
    project_count: 1,
    action_stats: { inbox: 0, ready, doing: 0, waiting: 0, blocked: 0, done: 0, dropped: 0 },
  });
  const chips = () => screen.queryAllByTestId("stat-chip").map((c) => c.textContent);

  // Collection 4 answers at once; collection 9's answer waits, then succeeds or fails.
  function mountPair() {
    let settle: { resolve(v: unknown): void; reject(e: unknown): void } | null = null;
    host = installHost(
      createFakeHost({
        get_collection_stats: ({ collectionId }) =>
          collectionId === 4
            ? stats(3)
            : new Promise((resolve, reject) => {
                settle = { resolve, reject };
              }),
      }),
    );
    useCollectionStore.setState({ collections: [collection, other] });
    const view = (c: ProjectCollection) => (
      <MemoryRouter>
        <CollectionDetail collection={c} />
      </MemoryRouter>
    );
    const r = render(view(collection));
    return {
      show: (c: ProjectCollection) => r.rerender(view(c)),
      settle: () => settle!,
    };
  }

  it.each([
    ["answers", (s: { resolve(v: unknown): void }) => s.resolve(stats(7)), ["可行动 7"]],
    ["fails", (s: { reject(e: unknown): void }) => s.reject("database is locked"), []],
  ])("the new collection shows none of the old figures while its call waits and after it %s", async (_, end, after) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { show, settle } = mountPair();
    await waitFor(() => expect(chips()).toEqual(["可行动 3"]));
    show(other);
    await waitFor(() => expect(host.callsOf("get_collection_stats")).toHaveLength(2));
    expect(chips()).toEqual([]);
    end(settle());
    await waitFor(() => expect(chips()).toEqual(after));
  });

  it("a failed reload of the same collection keeps the chips it showed", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    mount([project(2, { collection_id: 4 })]);
    await waitFor(() => expect(chips()).toEqual(["可行动 2", "已阻塞 1"]));
    host.handlers.get_collection_stats = () => Promise.reject("database is locked");
    act(() => useProjectStore.setState({ projects: [project(2, { collection_id: 4 }), project(3, { collection_id: 4 })] }));
    await waitFor(() => expect(host.callsOf("get_collection_stats")).toHaveLength(2));
    await flush();
    expect(chips()).toEqual(["可行动 2", "已阻塞 1"]);
  });
});
