import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { fakeHostPerTest, flush } from "../test/fakeHost";
import { ProjectLogoPicker } from "./ProjectLogoPicker";

const host = fakeHostPerTest({ delete_project_logo: () => null });

function open(value: string | null, onChange = vi.fn()) {
  render(
    <ProjectLogoPicker value={value} onChange={onChange}>
      <button type="button">icon</button>
    </ProjectLogoPicker>,
  );
  fireEvent.click(screen.getByRole("button", { name: "icon" }));
  return onChange;
}

// The picker draws its emoji grid inside its own shadow root once its data is in.
async function emojiButton(): Promise<HTMLElement> {
  const picker = await screen.findByTestId("emoji-picker");
  let button: HTMLElement | null = null;
  await waitFor(
    () => {
      const root = picker.querySelector("em-emoji-picker")?.shadowRoot;
      button = root?.querySelector<HTMLElement>('button[aria-label="😀"]') ?? null;
      expect(button).not.toBeNull();
    },
    { timeout: 3000 },
  );
  return button!;
}

describe("ProjectLogoPicker", () => {
  // First in the file, so that the picker loads its data here.
  it("the emoji picker makes no request of its own", async () => {
    const fetchSpy = vi.fn(() => Promise.reject(new Error("no network")));
    vi.stubGlobal("fetch", fetchSpy);
    const xhrOpen = vi.spyOn(XMLHttpRequest.prototype, "open");
    open(null);
    await emojiButton();
    await flush();
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(xhrOpen).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it("choosing an emoji while a logo is set deletes the logo, then saves the emoji", async () => {
    const onChange = vi.fn(() => {
      expect(host.callsOf("delete_project_logo")).toHaveLength(1);
    });
    open("image:old.png", onChange);
    fireEvent.click(await emojiButton());
    await waitFor(() => expect(onChange).toHaveBeenCalledWith("😀"));
    expect(host.callsOf("delete_project_logo")[0].args).toEqual({ fileName: "old.png" });
  });

  it("uploads a picked image and removes the logo from the footer", async () => {
    host.handlers.upload_project_logo = () => "image:new.png";
    host.plugin = async (name, method, args) => {
      host.pluginCalls.push({ name, method, args });
      return "/home/u/logo.png";
    };
    const onChange = open("🚀");
    fireEvent.click(screen.getByRole("tab", { name: "图片" }));
    fireEvent.click(screen.getByRole("button", { name: "选择图片" }));
    await waitFor(() => expect(onChange).toHaveBeenCalledWith("image:new.png"));
    expect(host.pluginCalls[0]).toMatchObject({
      name: "dialog",
      method: "open",
      args: { filters: [{ name: "图片", extensions: ["png", "jpg", "jpeg", "svg", "webp"] }] },
    });
    expect(host.callsOf("upload_project_logo")[0].args).toEqual({ filePath: "/home/u/logo.png" });
    expect(host.callsOf("delete_project_logo")).toHaveLength(0);
  });

  it("removes the current logo with the footer button", async () => {
    const onChange = open("image:x.png");
    fireEvent.click(screen.getByRole("button", { name: "移除 Logo" }));
    await waitFor(() => expect(onChange).toHaveBeenCalledWith(null));
    expect(host.callsOf("delete_project_logo")[0].args).toEqual({ fileName: "x.png" });
  });
});
