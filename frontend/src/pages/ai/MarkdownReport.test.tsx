import { render, screen } from "@testing-library/react";
import { MarkdownReport } from "./MarkdownReport";

describe("MarkdownReport while streaming", () => {
  // The cursor stands at the end of the last text, inside its block.
  it.each([
    ["two paragraphs", "第一段\n\n第二段", "P", "第二段"],
    ["a heading", "# 今日复盘", "H1", "今日复盘"],
    ["a list", "- 完成\n- 明天继续", "LI", "明天继续"],
    ["a list of paragraphs", "- 一\n\n- 二", "P", "二"],
    ["bold at the end", "完成 **3**", "STRONG", "3"],
    ["a code block", "```\nmake\n```", "CODE", "make\n"],
  ])("follows %s", (_, content, tag, text) => {
    render(<MarkdownReport content={content} streaming />);
    const cursor = screen.getByTestId("stream-cursor");
    const block = cursor.parentElement!;
    expect(block.tagName).toBe(tag);
    expect(block.lastChild).toBe(cursor);
    expect(block.textContent).toBe(text);
  });

  it("stands alone before any text, and goes when the text is complete", () => {
    const { rerender } = render(<MarkdownReport content="" streaming />);
    expect(screen.getByTestId("stream-cursor")).toBeInTheDocument();
    rerender(<MarkdownReport content="完成" streaming={false} />);
    expect(screen.queryByTestId("stream-cursor")).toBeNull();
    expect(screen.getByText("复制为 Markdown")).toBeInTheDocument();
  });
});
