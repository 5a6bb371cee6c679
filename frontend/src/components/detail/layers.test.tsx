import * as Dialog from "@radix-ui/react-dialog";
import * as Popover from "@radix-ui/react-popover";
import { render } from "@testing-library/react";
import { NotesEditorModal } from "./NotesEditorModal";
import { modalDialogOpen } from "./layers";

// The panel tells a modal dialog over it from its own layers and from popovers
// by the marks the dialog library puts on the page.
describe("modal dialog over the panel", () => {
  it.each([
    [
      "a modal dialog",
      true,
      <Dialog.Root open>
        <Dialog.Portal>
          <Dialog.Content aria-describedby={undefined}>
            <Dialog.Title>快速记录</Dialog.Title>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>,
    ],
    [
      "a popover (a date picker)",
      false,
      <Popover.Root open>
        <Popover.Trigger>日期</Popover.Trigger>
        <Popover.Portal>
          <Popover.Content>日历</Popover.Content>
        </Popover.Portal>
      </Popover.Root>,
    ],
    [
      "the panel's own notes editor",
      false,
      <NotesEditorModal open value="" onSave={() => {}} onCancel={() => {}} />,
    ],
    ["nothing", false, <span />],
  ])("%s counts as one: %s", (_, expected, ui) => {
    render(ui);
    expect(modalDialogOpen()).toBe(expected);
  });
});
