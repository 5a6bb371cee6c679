import type { MouseEvent } from "react";
import Markdown, { type Components } from "react-markdown";
import { referencesApi } from "../../api/referencesApi";
import { toastFailure } from "../../lib/toast";

// Opens a notes link with the system's opener; the view itself never goes there.
function openNotesLink(e: MouseEvent, href: string | undefined): void {
  e.preventDefault();
  e.stopPropagation();
  if (!href) return;
  referencesApi.openUrl(href).catch(() => toastFailure("无法打开链接"));
}

const components: Components = {
  a: ({ href, children }) => (
    <a
      href={href}
      className="text-amber-700 underline dark:text-amber-400"
      onClick={(e) => openNotesLink(e, href)}
    >
      {children}
    </a>
  ),
};

// Notes as CommonMark. Raw HTML in the text shows as text and never runs.
export default function MarkdownText({ text }: { text: string }) {
  return <Markdown components={components}>{text}</Markdown>;
}
