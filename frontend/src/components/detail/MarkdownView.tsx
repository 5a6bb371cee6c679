import { lazyComponent } from "../../lib/lazyComponent";

// The Markdown parser and its plug-ins load with the first notes shown, not with the
// window; until then the text shows as it is written, in the same place.
const markdown = lazyComponent(
  () => import("./MarkdownText"),
  ({ text }) => <p className="whitespace-pre-wrap">{text}</p>,
);

// Notes as CommonMark. Raw HTML in the text shows as text and never runs.
export function MarkdownView({ text }: { text: string }) {
  return (
    <div className="markdown-body prose prose-sm max-w-none break-words text-sm leading-relaxed [&_ol]:list-decimal [&_ol]:pl-5 [&_p]:my-1 [&_ul]:list-disc [&_ul]:pl-5">
      <markdown.Component text={text} />
    </div>
  );
}
