import { localToday } from "../../lib/dates";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter } from "react-router";
import { App } from "../../App";
import { routes } from "../../routes";
import { useActionStore } from "../../stores/actionStore";
import { useUiStore } from "../../stores/uiStore";
import {
  answerPlugins,
  createFakeHost,
  flush,
  installHost,
  listLoads,
  makeAction,
  removeHost,
  type FakeHost,
} from "../../test/fakeHost";
import { resetStores } from "../../test/resetStores";
import type { Action } from "../../types/action";

let host: FakeHost;

function start(actions: Action[], path: string, opts: { enabled?: string | null } = {}) {
  host = installHost(
    createFakeHost({
      list_actions: () => actions,
      get_setting: () => opts.enabled ?? null,
    }),
  );
  answerPlugins(host, { "notification.isPermissionGranted": true });
  const router = createMemoryRouter(routes, { initialEntries: [path] });
  render(<App router={router} />);
  return router;
}

const sent = () =>
  host.pluginCalls
    .filter((c) => c.name === "notification" && c.method === "send")
    .map((c) => c.args);

const today = localToday();

beforeEach(() => {
  resetStores();
  localStorage.clear();
});
afterEach(removeHost);

describe("reminder toast", () => {
  it.each([
    ["/settings", "/today"],
    ["/inbox", "/inbox"],
  ])("from %s, 查看 opens the panel on %s", async (from, to) => {
    const a = makeAction({ title: "交房租", status: "ready" });
    const router = start([a], from);
    await waitFor(() => expect(host.listenerCount("reminder-triggered")).toBe(1));
    act(() =>
      host.emit("reminder-triggered", {
        reminder_id: 1,
        action_id: a.id,
        action_title: "交房租",
        custom_title: from === "/inbox" ? "" : "记得交房租",
      }),
    );
    const text = from === "/inbox" ? "交房租" : "记得交房租";
    const toastEl = (await screen.findByText(text)).closest("[data-sonner-toast]") as HTMLElement;
    expect(within(toastEl).getByText("提醒")).toBeInTheDocument();
    fireEvent.click(within(toastEl).getByRole("button", { name: "查看" }));
    await waitFor(() => expect(useUiStore.getState().detailActionId).toBe(a.id));
    expect(router.state.location.pathname).toBe(to);
    expect(useUiStore.getState().detailPanelOpen).toBe(true);
  });
});

describe("follow-up notifier", () => {
  const due = () => [
    makeAction({ status: "waiting", due_date: today }),
    makeAction({ status: "waiting", due_date: "2020-01-01" }),
    makeAction({ status: "waiting", due_date: "2999-01-01" }),
    makeAction({ status: "ready", due_date: today }),
  ];

  it("sends one notification per local day however often the list changes", async () => {
    start(due(), "/today");
    await waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0]).toEqual({ title: "该跟进了", body: "你有 2 个任务需要跟进" });
    for (let k = 0; k < 3; k++) {
      act(() => useActionStore.setState({ actions: [...useActionStore.getState().actions] }));
      await flush();
    }
    await flush();
    expect(sent()).toHaveLength(1);
  });

  it('stays silent while "notification_enabled" is "false"', async () => {
    start(due(), "/today", { enabled: "false" });
    await waitFor(() => expect(listLoads(host)).toBe(1));
    await waitFor(() => expect(host.callsOf("get_setting").length).toBeGreaterThan(1));
    await flush();
    expect(sent()).toEqual([]);
  });

  it("a notification click shows and focuses the window, then opens the today page", async () => {
    const router = start([], "/settings");
    await waitFor(() => expect(host.listenerCount("notification://action")).toBe(1));
    act(() => host.emit("notification://action", { id: 1, actionTypeId: "default" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/today"));
    const win = host.pluginCalls.filter((c) => c.name === "window").map((c) => c.method);
    expect(win).toEqual(["show", "setFocus"]);
  });
});
