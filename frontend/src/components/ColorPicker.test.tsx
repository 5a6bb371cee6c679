import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createFakeHost, flush, installHost, removeHost } from "../test/fakeHost";
import { ColorPicker } from "./ColorPicker";
import { getColor } from "./colorKeys";
import { ProjectIcon } from "./ProjectIcon";

afterEach(removeHost);

const ticked = () =>
  screen.getAllByRole("radio").filter((r) => r.getAttribute("aria-checked") === "true");

describe("colour keys", () => {
  it.each([
    ["green", "green", "bg-green-500"],
    ["#6B7280", "blue", "bg-blue-500"],
    ["", "blue", "bg-blue-500"],
    [null, "blue", "bg-blue-500"],
    ["stone", "stone", "bg-stone-400"],
  ])("looks up %s as %s", (value, key, dot) => {
    expect(getColor(value)).toMatchObject({ key, dot, bar: dot });
  });
});

describe("ColorPicker", () => {
  it.each([
    ["purple", "紫色"],
    ["#6B7280", "蓝色"],
    [null, "蓝色"],
  ])("ticks the key of the stored colour %s", (value, label) => {
    render(<ColorPicker inline value={value} onChange={() => {}} />);
    expect(ticked().map((r) => r.getAttribute("aria-label"))).toEqual([label]);
    expect(screen.getAllByRole("radio")).toHaveLength(10);
  });

  it("opens from its dot, reports the choice and closes; an outside press closes it", () => {
    const onChange = vi.fn();
    render(
      <div>
        <span data-testid="outside">x</span>
        <ColorPicker value="red" onChange={onChange} />
      </div>,
    );
    const dot = screen.getByRole("button", { name: "选择颜色" });
    expect(dot).toHaveClass("bg-red-500");
    fireEvent.click(dot);
    fireEvent.click(screen.getByRole("radio", { name: "青色" }));
    expect(onChange).toHaveBeenCalledWith("cyan");
    expect(screen.queryByRole("radiogroup")).toBeNull();
    fireEvent.click(dot);
    fireEvent.mouseDown(screen.getByTestId("outside"));
    expect(screen.queryByRole("radiogroup")).toBeNull();
  });
});

describe("ProjectIcon", () => {
  it("shows an emoji as text and no icon as the colour dot", () => {
    const { rerender } = render(<ProjectIcon icon="🚀" color="red" name="官网改版" />);
    expect(screen.getByRole("img", { name: "官网改版" })).toHaveTextContent("🚀");
    // Without a name it is decoration beside one, hidden from assistive technology.
    rerender(<ProjectIcon icon="🚀" color="red" />);
    expect(screen.queryByRole("img")).toBeNull();
    rerender(<ProjectIcon icon="" color="unknown" size="lg" />);
    expect(screen.getByTestId("project-dot")).toHaveClass("bg-blue-500", "h-4", "w-4");
  });

  it("shows a logo through the asset address and falls back to the dot when it breaks", async () => {
    const host = installHost(
      createFakeHost({ get_logo_path: ({ fileName }) => `/data/logos/${fileName}` }),
    );
    render(<ProjectIcon icon="image:a.png" color="green" name="官网" />);
    expect(screen.getByTestId("project-dot")).toHaveClass("bg-green-500");
    const img = await screen.findByAltText("官网");
    expect(img).toHaveAttribute("src", host.convertFileSrc("/data/logos/a.png"));
    fireEvent.error(img);
    expect(screen.getByTestId("project-dot")).toHaveClass("bg-green-500");
    expect(host.callsOf("get_logo_path")[0].args).toEqual({ fileName: "a.png" });
  });

  it("keeps the dot when the logo path cannot be resolved", async () => {
    installHost(createFakeHost({ get_logo_path: () => Promise.reject("Not found: logo") }));
    render(<ProjectIcon icon="image:gone.png" color="pink" />);
    await flush();
    await waitFor(() => expect(screen.getByTestId("project-dot")).toHaveClass("bg-pink-500"));
    expect(document.querySelector("img")).toBeNull();
  });
});
