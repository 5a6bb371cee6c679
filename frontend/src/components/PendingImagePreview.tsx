import { ImageIcon, Loader2 } from "lucide-react";

// The picture inside the tile of an image file not yet uploaded: its small
// picture (`preview`, a data address), a spinner while that is being made, or,
// when the page will not decode the file (its header states more pixels than
// allowed, or cannot be read), a plain tile that names the file.
export function PendingImagePreview({
  name,
  preview,
  alt = name,
}: {
  name: string;
  preview: string | null | undefined;
  alt?: string;
}) {
  if (preview) return <img src={preview} alt={alt} className="h-full w-full object-cover" />;
  if (preview === undefined)
    return (
      <span className="absolute inset-0 flex items-center justify-center bg-stone-50 text-stone-400 dark:bg-stone-800">
        <Loader2 size={16} className="animate-spin" aria-hidden />
      </span>
    );
  return (
    <span
      className="absolute inset-0 flex flex-col items-center justify-center gap-0.5 bg-stone-100 px-0.5 text-stone-500 dark:bg-stone-800 dark:text-stone-400"
      role="img"
      aria-label={name}
      title={name}
      data-testid="image-no-preview"
    >
      <ImageIcon size={14} aria-hidden />
      <span className="w-full truncate text-center text-[9px] leading-tight" aria-hidden>
        {name}
      </span>
    </span>
  );
}
