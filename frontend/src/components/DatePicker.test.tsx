import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { watchScreenReader } from "../lib/announce";
import { answerPlugins, fakeHostPerTest, flush } from "../test/fakeHost";
import { calendar } from "./dayCalendarLoader";
import { DatePicker } from "./DatePicker";

let stopWatching: () => void;
let stored: (string | null)[];

function Field() {
  const [value, setValue] = useState<string | null>("2026-12-21");
  return (
    <DatePicker
      label="截止日期"
      value={value}
      onChange={(next) => {
        stored.push(next);
        setValue(next);
      }}
    />
  );
}

const said = () =>
  host.pluginCalls
    .filter((c) => c.name === "screenReader" && c.method === "announce")
    .map((c) => (c.args as { message?: string })?.message);

beforeAll(() => calendar.preload());

const host = fakeHostPerTest();
beforeEach(async () => {
  stored = [];
  answerPlugins(host, { "screenReader.isRunning": true });
  stopWatching = watchScreenReader();
  await act(flush);
});

afterEach(() => stopWatching());

describe("clearing a date", () => {
  const ways: [string, () => void][] = [
    ["a click on the x", () => fireEvent.click(screen.getByTestId("date-clear"))],
    [
      "Enter on the x",
      () => {
        const x = screen.getByTestId("date-clear");
        act(() => x.focus());
        fireEvent.keyDown(x, { key: "Enter" });
      },
    ],
    [
      "the calendar's 清除日期",
      () => {
        const trigger = screen.getByRole("button", { name: "截止日期 2026/12/21" });
        act(() => trigger.focus());
        fireEvent.click(trigger);
        const popover = screen.getByTestId("date-popover");
        fireEvent.click(within(popover).getByRole("button", { name: "清除日期" }));
      },
    ],
  ];

  it.each(ways)("by %s leaves the focus on the picker, now empty, and says so", async (_, how) => {
    render(<Field />);
    how();
    await act(flush);
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(stored).toEqual([null]);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "截止日期 选择日期" }));
    expect(screen.queryByTestId("date-clear")).toBeNull();
    expect(screen.queryByTestId("date-popover")).toBeNull();
    expect(said()).toEqual(["已清除截止日期"]);
  });
});
