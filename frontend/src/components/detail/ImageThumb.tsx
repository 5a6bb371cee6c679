import { ImageIcon, Loader2 } from "lucide-react";
import { useState, type RefObject } from "react";
import { imageFilesOf, SHOWN_IMAGE_ACCEPT } from "../../lib/imageFiles";
import { thumbnailSrc } from "./useImageUrls";


// A 64 px tile's picture of a stored image: an image icon until its address is
// known; `fresh` (just uploaded): a spinner until the picture is shown.
export function ImageThumb({ url, alt, fresh = false }: { url: string | undefined; alt: string; fresh?: boolean }) {
  const [shown, setShown] = useState<string | null>(null);
  const loaded = !!url && shown === url;
  return (
    <>
      {url && (
        <img
          src={thumbnailSrc(url)}
          alt={alt}
          decoding="async"
          width={64}
          height={64}
          className="h-full w-full object-cover"
          onLoad={() => setShown(url)}
          onError={() => setShown(url)}
        />
      )}
      {!loaded && <UploadSpinner idle={!fresh} />}
    </>
  );
}

// Over a tile while its image is on the way; `idle`: only an image icon.
export function UploadSpinner({ idle = false }: { idle?: boolean }) {
  return (
    <span
      className="absolute inset-0 flex items-center justify-center bg-stone-50 text-stone-400 dark:bg-stone-800"
      data-testid={idle ? undefined : "image-uploading"}
      role={idle ? undefined : "status"}
      aria-label={idle ? undefined : "上传中"}
    >
      {idle ? <ImageIcon size={18} aria-hidden /> : <Loader2 size={18} className="animate-spin" aria-hidden />}
    </span>
  );
}

// The hidden file chooser of an image area: image files of the shown types,
// several at once; its value is reset after a choice, so that the same file can
// be chosen again.
export function ImageFileInput({
  inputRef,
  testId,
  onFiles,
}: {
  inputRef: RefObject<HTMLInputElement | null>;
  testId: string;
  onFiles(files: File[]): void;
}) {
  return (
    <input
      ref={inputRef}
      type="file"
      accept={SHOWN_IMAGE_ACCEPT}
      multiple
      hidden
      data-testid={testId}
      onChange={(e) => {
        const files = imageFilesOf(e.target.files);
        e.target.value = "";
        onFiles(files);
      }}
    />
  );
}
