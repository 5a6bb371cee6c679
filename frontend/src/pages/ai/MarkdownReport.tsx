import { Check, Copy } from "lucide-react";
import { useEffect, useState, type MouseEvent } from "react";
import Markdown, { type Components } from "react-markdown";
import { toast } from "sonner";
import { referencesApi } from "../../api/referencesApi";
import { copyText } from "../../lib/clipboard";

interface MarkdownReportProps {
  content: string;
  streaming: boolean;
}

// A link never navigates the window: it opens in the system's browser.
const components: Components = {
  a: ({ href, children }) => (
    <a
      href={href}
      className="text-blue-600 underline dark:text-blue-400"
      onClick={(e: MouseEvent) => {
        e.preventDefault();
        if (href) referencesApi.openUrl(href).catch(() => {});
      }}
    >
      {children}
    </a>
  ),
};

// The few shapes of the rendered tree the cursor needs.
interface TreeNode {
  type: string;
  tagName?: string;
  value?: string;
  properties?: Record<string, unknown>;
  children?: TreeNode[];
}

const VOID_TAGS = new Set(["br", "hr", "img", "input"]);

const CURSOR: TreeNode = {
  type: "element",
  tagName: "span",
  properties: {
    className: [
      "ml-0.5",
      "inline-block",
      "h-4",
      "w-1.5",
      "animate-pulse",
      "bg-blue-500",
      "align-middle",
    ],
    dataTestid: "stream-cursor",
  },
  children: [],
};

// Puts the streaming cursor after the last text, inside the innermost element
// that ends the report (the last paragraph, list item, heading or code), so it
// runs on the text's own line instead of a line of its own below it.
function appendCursor() {
  return (tree: TreeNode) => {
    let node = tree;
    for (;;) {
      const last = node.children
        ?.filter((c) => !(c.type === "text" && c.value?.trim() === ""))
        .at(-1);
      if (last?.type !== "element" || VOID_TAGS.has(last.tagName ?? "")) break;
      node = last;
    }
    (node.children ??= []).push(structuredClone(CURSOR));
  };
}

const streamingPlugins = [appendCursor];

export function MarkdownReport({ content, streaming }: MarkdownReportProps) {
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(t);
  }, [copied]);

  async function copy() {
    try {
      await copyText(content);
      setCopied(true);
      toast.success("已复制到剪贴板");
    } catch {
      toast.error("复制失败");
    }
  }

  return (
    <div
      className="rounded-xl border border-stone-200 bg-white dark:border-stone-700 dark:bg-stone-800"
      data-testid="markdown-report"
    >
      <div className="report-markdown px-5 py-4 text-sm leading-relaxed text-stone-700 dark:text-stone-200 [&_h1]:mb-2 [&_h1]:text-lg [&_h1]:font-semibold [&_h2]:mb-2 [&_h2]:mt-4 [&_h2]:text-base [&_h2]:font-semibold [&_h3]:mt-3 [&_h3]:font-semibold [&_li]:ml-5 [&_ol]:list-decimal [&_p]:my-2 [&_ul]:list-disc [&_code]:rounded [&_code]:bg-stone-100 [&_code]:px-1 dark:[&_code]:bg-stone-700">
        <Markdown
          skipHtml
          components={components}
          rehypePlugins={streaming ? streamingPlugins : undefined}
        >
          {content}
        </Markdown>
      </div>
      {!streaming && content !== "" && (
        <div className="flex justify-end border-t border-stone-100 px-4 py-2 dark:border-stone-700">
          <button
            type="button"
            onClick={() => void copy()}
            className="flex items-center gap-1.5 rounded-md px-2 py-1 text-xs text-stone-500 hover:bg-stone-100 dark:hover:bg-stone-700 dark:text-stone-400"
          >
            {copied ? (
              <Check className="h-3.5 w-3.5 text-green-700 dark:text-green-400" />
            ) : (
              <Copy className="h-3.5 w-3.5" />
            )}
            复制为 Markdown
          </button>
        </div>
      )}
    </div>
  );
}
