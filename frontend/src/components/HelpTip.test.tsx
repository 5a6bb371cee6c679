import { act, render, screen } from "@testing-library/react";
import { HelpTip } from "./HelpTip";

// The tooltip opens when its button takes the focus, as it does on hover.
function open(label: string) {
  act(() => screen.getByRole("button", { name: label }).focus());
  return screen.getByTestId("help-tip");
}

describe("HelpTip", () => {
  it("shows a line of text under the default name and layer", () => {
    render(<HelpTip text="显示可行动、进行中、等待中状态的 Actions（含子任务）" />);
    const tip = open("说明");
    expect(tip).toHaveTextContent("显示可行动、进行中、等待中状态的 Actions（含子任务）");
    expect(tip).toHaveClass("z-50", "max-w-[220px]");
  });

  it("holds rich content under its own name, above a higher layer", () => {
    render(
      <HelpTip
        label="精力等级说明"
        layerClassName="z-[70]"
        text={
          <p>
            <strong>高精力</strong>：复杂任务
          </p>
        }
      />,
    );
    const tip = open("精力等级说明");
    expect(tip.querySelector("strong")).toHaveTextContent("高精力");
    expect(tip).toHaveTextContent("高精力：复杂任务");
    expect(tip).toHaveClass("z-[70]");
    expect(tip).not.toHaveClass("z-50");
  });
});
