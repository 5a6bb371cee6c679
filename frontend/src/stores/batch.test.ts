import { act } from "@testing-library/react";
import { createFakeHost, installHost, removeHost } from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import { useActionStore } from "./actionStore";
import { useProgressStore } from "./progressStore";

beforeEach(() => {
  resetStores();
  useProgressStore.setState(useProgressStore.getInitialState(), true);
});
afterEach(removeHost);

describe("read-outs of many cards", () => {
  it("stores many subtask counts in one write", async () => {
    installHost(createFakeHost({ count_subtasks: ({ parentId }) => [Number(parentId), 1] }));
    let writes = 0;
    const stop = useActionStore.subscribe(() => (writes += 1));
    const counts = await Promise.all(
      [1, 2, 3, 4].map((id) => useActionStore.getState().fetchSubtaskCount(id)),
    );
    stop();
    expect(counts).toEqual([1, 2, 3, 4].map((total) => ({ total, done: 1 })));
    expect(useActionStore.getState().subtaskCounts).toEqual({
      1: { total: 1, done: 1 },
      2: { total: 2, done: 1 },
      3: { total: 3, done: 1 },
      4: { total: 4, done: 1 },
    });
    expect(writes).toBe(1);
  });

  it("leaves a count that a subtask change wrote meanwhile", async () => {
    installHost(
      createFakeHost({
        count_subtasks: () => [5, 0],
        create_action: ({ input }) => ({ id: 99, ...(input as object) }),
      }),
    );
    const fetching = useActionStore.getState().fetchSubtaskCount(7);
    // The count answer is in; before it is written, a subtask is added.
    await act(() => Promise.resolve());
    await useActionStore.getState().createSubtask(7, { title: "新子任务" });
    await fetching;
    expect(useActionStore.getState().subtaskCounts[7]).toEqual({ total: 1, done: 0 });
  });

  it("stores the newest progress entries of many actions", async () => {
    installHost(
      createFakeHost({
        get_latest_progress: ({ actionId }) =>
          actionId === 2
            ? null
            : { id: Number(actionId), action_id: actionId, content: "进展", images: [] },
      }),
    );
    await Promise.all([1, 2].map((id) => useProgressStore.getState().fetchLatestProgress(id)));
    const latest = useProgressStore.getState().latestProgress;
    expect(latest[1]?.content).toBe("进展");
    expect(latest[2]).toBeNull();
  });
});
