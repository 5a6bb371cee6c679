import { answerPlugins, createFakeHost, installHost, removeHost } from "../test/fakeHost";
import { requestNotificationPermission } from "./notify";

afterEach(removeHost);

describe("notification permission request", () => {
  it.each([
    [true, "denied", true, ["isPermissionGranted"]],
    [false, "granted", true, ["isPermissionGranted", "requestPermission"]],
    [false, "denied", false, ["isPermissionGranted", "requestPermission"]],
  ])("granted %s, request %s → %s", async (granted, answer, result, asked) => {
    const host = answerPlugins(installHost(createFakeHost()), {
      "notification.isPermissionGranted": granted,
      "notification.requestPermission": answer,
    });
    expect(await requestNotificationPermission()).toBe(result);
    expect(host.pluginCalls.map((c) => c.method)).toEqual(asked);
  });

  it("answers false and logs when the plug-in fails", async () => {
    const host = installHost(createFakeHost());
    host.plugin = async () => {
      throw "not allowed";
    };
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await requestNotificationPermission()).toBe(false);
    expect(errors).toHaveBeenCalledWith(
      "Failed to request notification permission:",
      "not allowed",
    );
    errors.mockRestore();
  });
});
