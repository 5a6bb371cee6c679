import { X } from "lucide-react";
import { PendingImagePreview } from "../PendingImagePreview";
import type { BufferedImage } from "./useImagePasteBuffer";

interface ImagePreviewStripProps {
  images: BufferedImage[];
  onRemove(id: string): void;
  disabled?: boolean;
}

export function ImagePreviewStrip({ images, onRemove, disabled = false }: ImagePreviewStripProps) {
  if (images.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-2" data-testid="image-preview-strip">
      {images.map((img) => (
        <div
          key={img.id}
          className="group relative h-14 w-14 overflow-hidden rounded-md border border-stone-200 dark:border-stone-600"
        >
          <PendingImagePreview name={img.file.name} preview={img.preview} alt="预览" />
          {!disabled && (
            <button
              type="button"
              aria-label="移除图片"
              onClick={() => onRemove(img.id)}
              className="absolute right-0.5 top-0.5 hidden h-4 w-4 items-center justify-center rounded-full bg-red-600 text-white group-hover:flex"
            >
              <X className="h-3 w-3" />
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
