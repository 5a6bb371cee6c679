import { render } from "@testing-library/react";
import { analytics } from "../lib/analytics";
import { createFakeHost, flush, installHost, removeHost } from "../test/fakeHost";
import { invoke } from "./host";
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
