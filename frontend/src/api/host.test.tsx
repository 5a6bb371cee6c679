import { render } from "@testing-library/react";
import { analytics } from "../lib/analytics";
import { createFakeHost, flush, installHost, removeHost } from "../test/fakeHost";
import { invoke, NO_HOST_ERROR } from "./host";
import { useHostEvent } from "./useHostEvent";

afterEach(removeHost);

function Listener({ onPayload }: { onPayload: (p: unknown) => void }) {
  useHostEvent("reminder-triggered", onPayload);
  return null;
}

describe("host access", () => {
  it("releases a subscription whose listen promise resolves after unmount", async () => {
    const host = installHost(createFakeHost());
    let open!: () => void;
    host.listenGate = new Promise((r) => (open = r));
    const seen = vi.fn();
    const view = render(<Listener onPayload={seen} />);
    view.unmount();
    open();
    await flush();
    expect(host.listenerCount("reminder-triggered")).toBe(0);
    host.emit("reminder-triggered", { reminder_id: 1 });
    expect(seen).not.toHaveBeenCalled();
  });

  it("delivers payloads while mounted", async () => {
    const host = installHost(createFakeHost());
    const seen = vi.fn();
    render(<Listener onPayload={seen} />);
    await flush();
    host.emit("reminder-triggered", { reminder_id: 2 });
    expect(seen).toHaveBeenCalledWith({ reminder_id: 2 });
  });

  it("rejects a failed command with its error text", async () => {
    installHost(createFakeHost({ get_action: () => Promise.reject("Not found: action 3") }));
    await expect(invoke("get_action", { id: 3 })).rejects.toBe("Not found: action 3");
  });

  it.each([
    ["a value", () => Promise.resolve({ id: 3 }), { ok: { id: 3 } }],
    ["an error text", () => Promise.reject("Not found: action 3"), { error: "Not found: action 3" }],
    ["an Error object", () => Promise.reject(new Error("the shim failed")), { error: "the shim failed" }],
    ["anything else", () => Promise.reject({ code: 7 }), { error: '{"code":7}' }],
  ])("answers %s as a value or an error text", async (_what, command, expected) => {
    installHost(createFakeHost({ get_action: command }));
    const outcome = await invoke("get_action", { id: 3 }).then(
      (ok) => ({ ok }),
      (error) => ({ error }),
    );
    expect(outcome).toEqual(expected);
  });

  it("rejects with the text of a host that throws at once", async () => {
    const host = installHost(createFakeHost());
    host.invoke = () => {
      throw new Error("thrown at once");
    };
    await expect(invoke("get_action", { id: 3 })).rejects.toBe("thrown at once");
  });

  it("rejects without a shell", async () => {
    removeHost();
    await expect(invoke("get_action", { id: 3 })).rejects.toBe(NO_HOST_ERROR);
  });

  it("does not wait for analytics and ignores its failures; sends nothing outside the shell", async () => {
    const host = installHost(createFakeHost());
    host.plugin = () => new Promise(() => {});
    expect(analytics.track("app_launched")).toBeUndefined();
    host.plugin = () => Promise.reject("offline");
    analytics.track("project_created", { type: "active" });
    removeHost();
    expect(() => analytics.track("app_launched")).not.toThrow();
    await flush();
  });
});
