import * as Popover from "@radix-ui/react-popover";
import { ImageIcon } from "lucide-react";
import { useState, type ReactNode } from "react";
import { toast } from "sonner";
import { dialog } from "../api/plugins";
import { projectsApi } from "../api/projectsApi";
import { cn } from "../lib/uiHelpers";
import { EmojiPicker } from "./EmojiPicker";
import { logoFileName } from "./iconValue";

interface ProjectLogoPickerProps {
  value: string | null | undefined;
  onChange(icon: string | null): void;
  children: ReactNode;
}

type Tab = "emoji" | "image";

export function ProjectLogoPicker({ value, onChange, children }: ProjectLogoPickerProps) {
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<Tab>("emoji");

  // The current uploaded logo's file goes first; its failure does not matter.
  const dropCurrentLogo = async () => {
    const file = logoFileName(value);
    if (file) await projectsApi.deleteProjectLogo(file).catch(() => {});
  };

  const chooseEmoji = async (emoji: string) => {
    await dropCurrentLogo();
    onChange(emoji);
    setOpen(false);
  };

  const chooseImage = async () => {
    let picked: string | string[] | null;
    try {
      picked = await dialog.open({
        multiple: false,
        filters: [{ name: "图片", extensions: ["png", "jpg", "jpeg", "svg", "webp"] }],
      });
    } catch {
      return;
    }
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    await dropCurrentLogo();
    try {
      const icon = await projectsApi.uploadProjectLogo(path);
      onChange(icon);
      setOpen(false);
    } catch {
      toast.error("Logo 上传失败");
    }
  };

  const remove = async () => {
    await dropCurrentLogo();
    onChange(null);
    setOpen(false);
  };

  return (
    <Popover.Root
      open={open}
      onOpenChange={(o) => {
        setOpen(o);
        if (o) setTab("emoji");
      }}
    >
      <Popover.Trigger asChild>{children}</Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          aria-label="选择 Logo"
          align="start"
          sideOffset={8}
          className="z-50 rounded-lg border border-stone-200 bg-white shadow-xl dark:border-stone-700 dark:bg-stone-800"
        >
          <div
            className="flex gap-1 border-b border-stone-200 p-2 dark:border-stone-700"
            role="tablist"
          >
            {(["emoji", "image"] as const).map((t) => (
              <button
                key={t}
                type="button"
                role="tab"
                aria-selected={tab === t}
                onClick={() => setTab(t)}
                className={cn(
                  "rounded px-3 py-1 text-sm",
                  tab === t
                    ? "bg-amber-100 text-amber-800 dark:bg-amber-900/40 dark:text-amber-200"
                    : "text-stone-600 hover:bg-stone-100 dark:text-stone-300 dark:hover:bg-stone-700",
                )}
              >
                {t === "emoji" ? "Emoji" : "图片"}
              </button>
            ))}
          </div>
          {tab === "emoji" ? (
            <EmojiPicker onSelect={chooseEmoji} />
          ) : (
            <div className="flex w-72 flex-col items-center gap-3 p-6 text-sm text-stone-600 dark:text-stone-300">
              <ImageIcon className="h-8 w-8 text-stone-500 dark:text-stone-400" />
              <p>选择一张图片作为项目 Logo</p>
              <button
                type="button"
                onClick={chooseImage}
                className="rounded-md bg-amber-500 px-3 py-1.5 text-amber-950 hover:bg-amber-400"
              >
                选择图片
              </button>
            </div>
          )}
          {value ? (
            <div className="border-t border-stone-200 p-2 dark:border-stone-700">
              <button
                type="button"
                onClick={remove}
                className="w-full rounded px-2 py-1 text-sm text-red-600 hover:bg-red-50 dark:hover:bg-red-900/30 dark:text-red-400"
              >
                移除 Logo
              </button>
            </div>
          ) : null}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
