import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { useCollectionStore } from "../../stores/collectionStore";
import { useProjectStore } from "../../stores/projectStore";
import {
  createFakeHost,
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
