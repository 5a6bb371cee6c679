import { ImageIcon, ImageOff, Loader2 } from "lucide-react";
import { useState, type RefObject } from "react";
import { imageFilesOf, SHOWN_IMAGE_ACCEPT } from "../../lib/imageFiles";
import { thumbnailSrc } from "./useImageUrls";


// What a tile shows of an image the program would not decode: too large, damaged,
// or one that never finished decoding.
export const IMAGE_UNAVAILABLE = "无法显示这张图片：它过大或已损坏";

// A 64 px tile's picture of a stored image: an image icon until its address is
// known; `fresh` (just uploaded): a spinner until the picture is shown; a
// placeholder when the program refused to decode it.
export function ImageThumb({ url, alt, fresh = false }: { url: string | undefined; alt: string; fresh?: boolean }) {
  const [shown, setShown] = useState<string | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const loaded = !!url && shown === url;
  if (url && failed === url) return <UnavailableImage />;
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
          onError={() => setFailed(url)}
        />
      )}
      {!loaded && <UploadSpinner idle={!fresh} />}
    </>
  );
}

export function UnavailableImage() {
  return (
    <span
      className="absolute inset-0 flex items-center justify-center bg-stone-100 text-stone-400 dark:bg-stone-800"
      role="img"
      aria-label={IMAGE_UNAVAILABLE}
      title={IMAGE_UNAVAILABLE}
      data-testid="image-unavailable"
    >
      <ImageOff size={18} aria-hidden />
    </span>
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
