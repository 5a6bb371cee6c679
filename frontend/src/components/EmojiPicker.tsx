import data from "@emoji-mart/data";
import zh from "@emoji-mart/data/i18n/zh.json";
import { Picker } from "emoji-mart";
import { useEffect, useRef } from "react";

interface EmojiPickerProps {
  onSelect(emoji: string): void;
}

// The emoji data and the Chinese texts are bundled with the page: the picker
// never goes to the network. Its "frequently used" row lives in local storage.
export function EmojiPicker({ onSelect }: EmojiPickerProps) {
  const host = useRef<HTMLDivElement>(null);
  const handler = useRef(onSelect);
  useEffect(() => {
    handler.current = onSelect;
  });

  useEffect(() => {
    const el = host.current;
    if (!el) return;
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
    return () => {
      el.replaceChildren();
    };
  }, []);

  return <div ref={host} data-testid="emoji-picker" />;
}
