import { answerPluginsBy, fakeHostPerTest } from "../../test/fakeHost";
import { INITIAL_PROGRESS, useUpdateStore } from "../../stores/updateStore";
import { formatUpdateSize } from "./formatUpdateSize";
import { applyProgress, checkForUpdate, closeModal, skipVersion, startDownloadAndInstall, VERSION_SKIPPED_KEY } from "./updateChecker";

const offered = { version: "2.0.0", currentVersion: "1.0.0", body: "", date: null };

let answers: Record<string, () => unknown>;
beforeEach(() => {
  useUpdateStore.setState(useUpdateStore.getInitialState(), true);
  localStorage.clear();
});
const host = fakeHostPerTest();
beforeEach(() => {
  answers = {};
  answerPluginsBy(host, answers);
});

describe("update check", () => {
  it.each([
    { name: "no update", answer: () => null, skipped: null, ignore: false, result: { status: "latest" }, open: false },
    { name: "skipped version at start", answer: () => offered, skipped: "2.0.0", ignore: false, result: { status: "skipped" }, open: false },
    { name: "skipped version on request", answer: () => offered, skipped: "2.0.0", ignore: true, result: { status: "available", version: "2.0.0" }, open: true },
    { name: "failure", answer: () => Promise.reject("update check failed: refused"), skipped: null, ignore: true, result: { status: "error", message: "update check failed: refused" }, open: false },
  ])("$name", async ({ answer, skipped, ignore, result, open }) => {
    answers["updater.check"] = answer;
    if (skipped) localStorage.setItem(VERSION_SKIPPED_KEY, skipped);
    expect(await checkForUpdate(ignore)).toEqual(result);
    const s = useUpdateStore.getState();
    expect(s.showUpdateModal).toBe(open);
    expect(s.status).toBe(open ? "available" : "idle");
    if (open) expect(s.updateInfo).toEqual({ version: "2.0.0", notes: "暂无更新说明", currentVersion: "1.0.0" });
  });

  it("skipping stores the version and closes; closing is refused while downloading", async () => {
    answers["updater.check"] = () => offered;
    await checkForUpdate();
    useUpdateStore.setState({ status: "downloading" });
    closeModal();
    expect(useUpdateStore.getState().showUpdateModal).toBe(true);
    useUpdateStore.setState({ status: "available" });
    skipVersion();
    expect(localStorage.getItem(VERSION_SKIPPED_KEY)).toBe("2.0.0");
    expect(useUpdateStore.getState()).toMatchObject({ showUpdateModal: false, status: "idle" });
  });
});

describe("download progress", () => {
  it.each([
    { total: null, chunks: [100, 250], percent: 0 },
    { total: 1000, chunks: [100, 234], percent: 33 },
  ])("total $total", ({ total, chunks, percent }) => {
    useUpdateStore.setState({ progress: INITIAL_PROGRESS, status: "downloading" });
    applyProgress({ event: "Started", contentLength: total ?? undefined });
    for (const c of chunks) applyProgress({ event: "Progress", chunkLength: c });
    expect(useUpdateStore.getState().progress).toEqual({
      downloaded: chunks.reduce((a, b) => a + b, 0),
      total,
      percent,
    });
    applyProgress({ event: "Finished" });
    expect(useUpdateStore.getState().status).toBe("installing");
  });

  it("subscribes before installing, restarts after, and shows a failure in the dialog", async () => {
    answers["updater.check"] = () => offered;
    await checkForUpdate();
    const order: string[] = [];
    const listen = host.listen;
    host.listen = async (event, h) => {
      order.push(`listen ${event}`);
      return listen(event, h);
    };
    answers["updater.downloadAndInstall"] = () => {
      order.push("install");
      return null;
    };
    answers["process.relaunch"] = () => {
      order.push("relaunch");
      return null;
    };
    await startDownloadAndInstall();
    expect(order).toEqual(["listen updater://progress", "install", "relaunch"]);

    answers["updater.downloadAndInstall"] = () => Promise.reject("the update package failed verification: bad");
    await startDownloadAndInstall();
    expect(useUpdateStore.getState()).toMatchObject({
      status: "error",
      errorMessage: "the update package failed verification: bad",
    });
  });
});

it.each([
  [0, "0 B"],
  [512, "512 B"],
  [1024, "1 KB"],
  [1536, "1.5 KB"],
  [5 * 1024 * 1024, "5 MB"],
  [3.25 * 1024 ** 3, "3.3 GB"],
])("update size %d is %s", (bytes, text) => {
  expect(formatUpdateSize(bytes)).toBe(text);
});
