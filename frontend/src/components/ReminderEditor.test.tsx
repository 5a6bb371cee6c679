import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useReminderStore } from "../stores/reminderStore";
import { createFakeHost, installHost, removeHost, type FakeHost } from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import type { Reminder } from "../types/records";
import { calendar } from "./dayCalendarLoader";
import { PAST_TIME_MESSAGE, ReminderEditor } from "./ReminderEditor";
import { localTomorrow } from "./reminders/reminderFormat";

let host: FakeHost;
let nextId = 1;

function reminder(over: Partial<Reminder>): Reminder {
  return {
    id: nextId++,
    action_id: 1,
    remind_at: "2030-01-01 09:00:00",
    repeat_rule: null,
    is_active: true,
    last_triggered_at: null,
    created_at: "2026-01-01 00:00:00",
    custom_title: null,
    ...over,
  };
}

function mount(stored: Reminder[] = []) {
  host = installHost(
    createFakeHost({
      list_reminders: () => stored,
      create_reminder: ({ input }) => reminder(input as Partial<Reminder>),
      update_reminder: ({ id, input }) => ({
        ...stored.find((r) => r.id === id)!,
        ...(input as Partial<Reminder>),
      }),
      delete_reminder: () => null,
    }),
  );
  render(<ReminderEditor actionId={1} actionTitle="写周报" />);
}

const sentInputs = () => host.callsOf("create_reminder").map((c) => c.args.input);

function openForm() {
  fireEvent.click(screen.getByRole("button", { name: "添加提醒" }));
  return screen.getByTestId("reminder-form");
}

// The form's drop-downs in order (date, then hour, minute and repeat): opens the
// n-th and chooses the option with that value.
function choose(form: HTMLElement, index: number, value: string) {
  fireEvent.keyDown(within(form).getAllByTestId("select")[index], { key: "Enter" });
  const option = document.querySelector(`[role="menuitem"][data-value="${value}"]`);
  if (!option) throw new Error(`no option ${value}`);
  fireEvent.click(option);
}

// Picks a day in the date picker's calendar through its month and year drop-downs.
function pickDate(form: HTMLElement, date: string) {
  const [y, m] = date.split("-").map(Number);
  fireEvent.click(within(form).getByTestId("date-picker").querySelector("button")!);
  const pop = screen.getByTestId("date-popover");
  fireEvent.change(pop.querySelector("select.rdp-years_dropdown")!, {
    target: { value: String(y) },
  });
  fireEvent.change(pop.querySelector("select.rdp-months_dropdown")!, {
    target: { value: String(m - 1) },
  });
  fireEvent.click(pop.querySelector(`[data-day="${date}"] button`)!);
}

// The calendar's code is loaded before the cases pick days in it.
beforeAll(() => calendar.preload());

beforeEach(() => {
  resetStores();
  useReminderStore.setState(useReminderStore.getInitialState(), true);
});
afterEach(removeHost);

describe("new reminder form", () => {
  it("with all defaults creates tomorrow 09:00:00, no rule, the title as custom title", async () => {
    mount();
    const form = openForm();
    // It opens with the focus on its first field, named with its value.
    expect(
      within(form).getByRole("button", { name: /^提醒日期 \d{4}\/\d\d\/\d\d$/ }),
    ).toHaveFocus();
    expect(within(form).getByRole("button", { name: "小时 09" })).toBeInTheDocument();
    expect(within(form).getByPlaceholderText("自定义提醒内容（可选）")).toHaveValue("写周报");
    fireEvent.click(within(form).getByRole("button", { name: "确认" }));
    await waitFor(() => expect(screen.queryByTestId("reminder-form")).toBeNull());
    expect(sentInputs()).toEqual([
      { remind_at: `${localTomorrow()} 09:00:00`, custom_title: "写周报" },
    ]);
    expect(screen.getByTestId("reminder-chip")).toHaveTextContent("写周报明天 09:00");
  });

  it.each([
    ["六, 一, 日", "custom_weekly", ["六", "一", "日"], '{"type":"custom_weekly","days":[0,1,6]}'],
    ["no weekday", "custom_weekly", [], undefined],
    ["interval 0", "interval", "0", '{"type":"interval","days":1}'],
    ["interval default", "interval", null, '{"type":"interval","days":3}'],
  ] as const)("the custom repeat %s writes %s", async (_name, kind, input, rule) => {
    mount();
    const form = openForm();
    choose(form, 2, "custom");
    if (kind === "custom_weekly") {
      fireEvent.click(within(form).getByRole("button", { name: "每周几" }));
      for (const ch of input as readonly string[])
        fireEvent.click(within(form).getByRole("button", { name: ch }));
    } else if (typeof input === "string") {
      const field = within(form).getByRole("spinbutton", { name: "间隔天数" });
      fireEvent.change(field, { target: { value: input } });
      expect(field).toHaveValue(1);
    }
    fireEvent.change(within(form).getByPlaceholderText("自定义提醒内容（可选）"), {
      target: { value: "  " },
    });
    fireEvent.click(within(form).getByRole("button", { name: "确认" }));
    await waitFor(() => expect(sentInputs()).toHaveLength(1));
    const sent = {
      remind_at: `${localTomorrow()} 09:00:00`,
      ...(rule ? { repeat_rule: rule } : {}),
    };
    expect(sentInputs()[0]).toEqual(sent);
  });

  it("refuses a time in the past with a message and sends nothing", async () => {
    mount();
    const form = openForm();
    pickDate(form, "2020-05-01");
    expect(within(form).getByRole("alert")).toHaveTextContent(PAST_TIME_MESSAGE);
    const confirm = within(form).getByRole("button", { name: "确认" });
    expect(confirm).toBeDisabled();
    fireEvent.click(confirm);
    expect(sentInputs()).toEqual([]);
    // A later date clears the message and the form works again.
    pickDate(form, "2099-05-01");
    choose(form, 0, "18");
    choose(form, 1, "55");
    expect(within(form).queryByRole("alert")).toBeNull();
    fireEvent.click(within(form).getByRole("button", { name: "确认" }));
    await waitFor(() => expect(sentInputs()).toHaveLength(1));
    expect(sentInputs()[0]).toMatchObject({ remind_at: "2099-05-01 18:55:00" });
  });

  it("keeps the form open when the create fails", async () => {
    mount();
    host.handlers.create_reminder = () => {
      throw "Database error: disk full";
    };
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const form = openForm();
    fireEvent.click(within(form).getByRole("button", { name: "确认" }));
    await waitFor(() =>
      expect(errors).toHaveBeenCalledWith(
        "Failed to create reminder:",
        "Database error: disk full",
      ),
    );
    expect(screen.getByTestId("reminder-form")).toBeInTheDocument();
    // The saving flag is dropped right after the error is reported.
    expect(await within(form).findByRole("button", { name: "确认" })).toBeEnabled();
    errors.mockRestore();
  });
});

describe("reminder chips", () => {
  it("show only active reminders; edit saves the trimmed title, delete removes the chip", async () => {
    const a = reminder({ custom_title: "旧标题" });
    mount([a, reminder({ is_active: false, custom_title: "已触发" })]);
    const chip = await screen.findByTestId("reminder-chip");
    expect(screen.queryByText("已触发")).toBeNull();
    fireEvent.click(within(chip).getByRole("button", { name: /^编辑提醒：旧标题 / }));
    const field = within(chip).getByPlaceholderText("自定义提醒内容（留空使用行动标题）");
    expect(field).toHaveValue("旧标题");
    fireEvent.change(field, { target: { value: "  新标题 " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(screen.getByText("新标题")).toBeInTheDocument());
    expect(host.callsOf("update_reminder")[0].args).toEqual({
      id: a.id,
      input: { custom_title: "新标题" },
    });
    fireEvent.click(
      within(screen.getByTestId("reminder-chip")).getByRole("button", {
        name: /^删除提醒：新标题 /,
      }),
    );
    await waitFor(() => expect(screen.queryByTestId("reminder-chip")).toBeNull());
    expect(host.callsOf("delete_reminder")[0].args).toEqual({ id: a.id });
  });
});
