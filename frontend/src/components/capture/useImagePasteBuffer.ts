import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { toast } from "sonner";
import {
  pastedImages,
  pasteNeedsClipboardRead,
  readClipboardImages,
  thumbnailOf,
  toUpload,
  UPLOAD_FAILED,
  uploadRefusal,
} from "../../lib/imageFiles";
import { sayNotice } from "../../lib/notice";
import { toastError } from "../../lib/toast";
import { useActionStore } from "../../stores/actionStore";
import { THUMBNAIL_PIXELS } from "../detail/useImageUrls";

export interface BufferedImage {
  id: string;
  file: File;
  // A data address of its small picture: undefined while it is being made, null
  // when the page does not or cannot decode the file (no full-size picture of a
  // pasted file is ever shown, so none is decoded whole).
  preview: string | null | undefined;
}

export interface ImagePasteBufferOptions {
  enabled?: boolean;
  maxImages?: number;
  // The form whose focus scope counts: a paste elsewhere buffers nothing.
  container?: RefObject<HTMLElement | null>;
}

export interface ImagePasteBuffer {
  bufferedImages: BufferedImage[];
  hasImages: boolean;
  removeImage(id: string): void;
  clearImages(): void;
  uploadAllImages(actionId: number): Promise<void>;
  // Uploads to a newly created action; a failure only warns, since the action exists.
  uploadOrWarn(actionId: number, warning: string): Promise<void>;
  isUploading: boolean;
}

// Images pasted into a capture form, kept until the new action exists and then
// attached to it as notes images.
export function useImagePasteBuffer({
  enabled = true,
  maxImages = 10,
  container,
}: ImagePasteBufferOptions = {}): ImagePasteBuffer {
  const [images, setImages] = useState<BufferedImage[]>([]);
  const [isUploading, setUploading] = useState(false);
  // The paste handler and the upload loop read the newest list without waiting for a render.
  const imagesRef = useRef<BufferedImage[]>([]);
  const uploadNotesImage = useActionStore((s) => s.uploadNotesImage);

  const update = useCallback((next: BufferedImage[]) => {
    imagesRef.current = next;
    setImages(next);
  }, []);

  useEffect(() => {
    if (!enabled) return;
    const add = (pasted: File[]) => {
      // A file the program would refuse is toasted with its reason, not kept.
      const files = pasted.filter((file) => {
        const refused = uploadRefusal(file);
        if (refused) toastError(UPLOAD_FAILED, refused);
        return !refused;
      });
      const room = maxImages - imagesRef.current.length;
      if (room <= 0 || files.length === 0) return;
      const added: BufferedImage[] = files
        .slice(0, room)
        .map((file) => ({ id: crypto.randomUUID(), file, preview: undefined }));
      update([...imagesRef.current, ...added]);
      for (const img of added) {
        void thumbnailOf(img.file, THUMBNAIL_PIXELS).then((preview) =>
          update(imagesRef.current.map((x) => (x.id === img.id ? { ...x, preview } : x))),
        );
      }
    };
    // Watched before any other part of the window sees the paste: an image
    // pasted into the form is the form's alone, and goes no further (the
    // detail panel behind would attach it to its own action).
    const onPaste = (e: ClipboardEvent) => {
      const scope = container?.current;
      if (container && (!scope || !scope.contains(document.activeElement))) return;
      const files = pastedImages(e.clipboardData);
      if (files.length > 0) {
        e.preventDefault();
        e.stopPropagation();
        add(files);
      } else if (pasteNeedsClipboardRead(e.clipboardData)) {
        // Another program's image arrives with empty paste data; the default
        // paste goes on (it inserts no text for an image).
        e.stopPropagation();
        void readClipboardImages().then(add);
      }
    };
    window.addEventListener("paste", onPaste, true);
    return () => window.removeEventListener("paste", onPaste, true);
  }, [enabled, maxImages, container, update]);

  const removeImage = useCallback(
    (id: string) => {
      update(imagesRef.current.filter((img) => img.id !== id));
    },
    [update],
  );

  const clearImages = useCallback(() => {
    update([]);
  }, [update]);

  const uploadAllImages = useCallback(
    async (actionId: number) => {
      if (imagesRef.current.length === 0) return;
      setUploading(true);
      try {
        for (const img of [...imagesRef.current]) {
          const { bytes, name } = await toUpload(img.file);
          await uploadNotesImage(actionId, bytes, name);
          removeImage(img.id);
        }
      } finally {
        setUploading(false);
      }
    },
    [uploadNotesImage, removeImage],
  );

  const uploadOrWarn = useCallback(
    async (actionId: number, warning: string) => {
      try {
        await uploadAllImages(actionId);
      } catch {
        toast.warning(warning);
        sayNotice(warning);
      }
    },
    [uploadAllImages],
  );

  return {
    uploadOrWarn,
    bufferedImages: images,
    hasImages: images.length > 0,
    removeImage,
    clearImages,
    uploadAllImages,
    isUploading,
  };
}
