import { useEffect, useRef } from "react";

async function loadPicker() {
  const [{ default: data }, { default: zh }, { Picker }] = await Promise.all([
    import("@emoji-mart/data"),
    import("@emoji-mart/data/i18n/zh.json"),
    import("emoji-mart"),
  ]);
  return { Picker, data, zh };
}

interface EmojiPickerProps {
  onSelect(emoji: string): void;
}

// The emoji data (~500 KB) and the Chinese texts are bundled with the page, in a
// chunk of their own loaded when a picker is first shown: the picker never goes
// to the network. Its "frequently used" row lives in local storage.
export function EmojiPicker({ onSelect }: EmojiPickerProps) {
  const host = useRef<HTMLDivElement>(null);
  const handler = useRef(onSelect);
  useEffect(() => {
    handler.current = onSelect;
  });

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    let gone = false;
    void loadPicker().then(({ Picker, data, zh }) => {
      if (gone) return;
      const picker = new Picker({
        data,
        i18n: zh,
        locale: "zh",
        set: "native",
        theme: "auto",
        previewPosition: "none",
        skinTonePosition: "none",
        perLine: 8,
        maxFrequentRows: 2,
        onEmojiSelect: (e: { native?: string }) => {
          if (e.native) handler.current(e.native);
        },
      });
      el.appendChild(picker as unknown as Node);
    });
    return () => {
      gone = true;
      el.replaceChildren();
    };
  }, []);

  return <div ref={host} data-testid="emoji-picker" />;
}
