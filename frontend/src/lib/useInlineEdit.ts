import { useRef, type FocusEvent, type KeyboardEvent } from "react";

export interface InlineEditOptions {
  // Enter, or leaving the field when `commitOnBlur` is set.
  onCommit(): void;
  // Escape.
  onCancel(): void;
  // The field saves when it loses focus, and Enter only leaves it; otherwise
  // Enter saves and leaving the field keeps the text as it is.
  commitOnBlur?: boolean;
  // A text area: Enter makes a new line and only Escape is taken.
  multiline?: boolean;
}

type Field = HTMLInputElement | HTMLTextAreaElement;

// The attribute of a field that takes Escape itself.
export const KEEPS_ESCAPE = "data-keeps-escape";

// True when Escape pressed at `target` belongs to a field that takes it itself.
export const escapeKeptBy = (target: EventTarget | null): boolean =>
  target instanceof Element && target.closest(`[${KEEPS_ESCAPE}]`) !== null;

export interface InlineEditHandlers {
  // Marks the field for the dialogs around it, which watch Escape before the field sees it.
  [KEEPS_ESCAPE]: "";
  onKeyDown(e: KeyboardEvent<Field>): void;
  onBlur?(e: FocusEvent<Field>): void;
}

// The keys of a small text field edited in place: Enter saves, Escape cancels.
// An Enter that confirms an input method's composition is left to it. Escape
// is marked handled and goes no further, so the layer around the field (the
// detail panel, a dialog) stays open.
export function useInlineEdit({
  onCommit,
  onCancel,
  commitOnBlur = false,
  multiline = false,
}: InlineEditOptions): InlineEditHandlers {
  // Set only while Escape takes the focus away, so that blur does not save.
  const cancelling = useRef(false);

  const onKeyDown = (e: KeyboardEvent<Field>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      if (commitOnBlur) {
        cancelling.current = true;
        e.currentTarget.blur();
        cancelling.current = false;
      }
      onCancel();
    } else if (e.key === "Enter" && !multiline && !e.nativeEvent.isComposing) {
      e.preventDefault();
      if (commitOnBlur) e.currentTarget.blur();
      else onCommit();
    }
  };

  if (!commitOnBlur) return { [KEEPS_ESCAPE]: "", onKeyDown };
  return {
    [KEEPS_ESCAPE]: "",
    onKeyDown,
    onBlur: () => {
      if (!cancelling.current) onCommit();
    },
  };
}
