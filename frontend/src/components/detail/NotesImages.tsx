import { ImageIcon, Plus, Upload, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { selectNotesImagesOf, useActionStore } from "../../stores/actionStore";
import { ImageViewer } from "./ImageViewer";
import { modalDialogOpen } from "./layers";
import {
  imageFilesOf,
  pastedImages,
  pasteNeedsClipboardRead,
  readClipboardImages,
  SHOWN_IMAGE_ACCEPT,
  toUpload,
} from "../../lib/imageFiles";
import { useImageDropZone } from "./useImageDropZone";
import { useImageUrls } from "./useImageUrls";

export interface NotesImagesProps {
  actionId: number;
}

// Uploads one after another, in the order given; failures are not shown.
async function uploadAll(actionId: number, files: File[]): Promise<void> {
  const { uploadNotesImage } = useActionStore.getState();
  for (const file of files) {
    try {
      const { bytes, name } = await toUpload(file);
      await uploadNotesImage(actionId, bytes, name);
    } catch (e) {
      console.error("Failed to upload notes image:", e);
    }
  }
}

// Images attached to an action's notes: thumbnails, a chooser, drops and pastes.
export function NotesImages({ actionId }: NotesImagesProps) {
  const images = useActionStore(selectNotesImagesOf(actionId));
  const urls = useImageUrls(images.map((i) => i.file_name));
  const { dragging, handlers: dropHandlers } = useImageDropZone(
    (files) => void uploadAll(actionId, files),
  );
  const [viewerAt, setViewerAt] = useState<number | null>(null);
  const chooser = useRef<HTMLInputElement>(null);

  useEffect(() => {
    useActionStore
      .getState()
      .fetchNotesImages(actionId)
      .catch((e) => console.error("Failed to load notes images:", e));
  }, [actionId]);

  // An image pasted anywhere in the window goes to the shown action, unless a
  // part nearer the focus (the progress composer, a capture form) has taken the
  // paste already, or a modal dialog stands over the panel.
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      if (e.defaultPrevented || modalDialogOpen()) return;
      const files = pastedImages(e.clipboardData);
      if (files.length > 0) {
        e.preventDefault();
        void uploadAll(actionId, files);
      } else if (pasteNeedsClipboardRead(e.clipboardData)) {
        void readClipboardImages().then((images) => uploadAll(actionId, images));
      }
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, [actionId]);

  const openChooser = () => chooser.current?.click();
  const slides = images.map((i) => urls[i.file_name]).filter((u): u is string => !!u);

  return (
    <div className="notes-images relative mt-2" data-testid="notes-images" {...dropHandlers}>
      <input
        ref={chooser}
        type="file"
        accept={SHOWN_IMAGE_ACCEPT}
        multiple
        hidden
        data-testid="notes-image-input"
        onChange={(e) => {
          const files = imageFilesOf(e.target.files);
          e.target.value = "";
          void uploadAll(actionId, files);
        }}
      />
      {images.length === 0 && !dragging ? (
        <button
          type="button"
          className="flex w-full items-center gap-2 rounded-md px-1 py-1 text-xs text-stone-500 hover:text-stone-600 dark:hover:text-stone-300 dark:text-stone-400"
          onClick={openChooser}
        >
          <ImageIcon size={14} />
          添加图片，或拖拽、粘贴
        </button>
      ) : (
        <div className="flex flex-wrap gap-2">
          {images.map((img) => (
            <div
              key={img.id}
              className="group relative h-16 w-16 cursor-pointer overflow-hidden rounded-md border border-stone-200 bg-stone-50 dark:border-stone-700 dark:bg-stone-800"
              data-testid="notes-image"
              onClick={() =>
                urls[img.file_name] && setViewerAt(slides.indexOf(urls[img.file_name]))
              }
            >
              {urls[img.file_name] ? (
                <img
                  src={urls[img.file_name]}
                  alt={img.original_name ?? ""}
                  className="h-full w-full object-cover"
                />
              ) : (
                <ImageIcon size={20} className="m-auto mt-5 text-stone-300" />
              )}
              <button
                type="button"
                aria-label="删除图片"
                className="absolute right-0.5 top-0.5 hidden rounded-full bg-black/60 p-0.5 text-white group-hover:block"
                onClick={(e) => {
                  e.stopPropagation();
                  useActionStore
                    .getState()
                    .deleteNotesImage(actionId, img.id, img.file_name)
                    .catch((err) => console.error("Failed to delete notes image:", err));
                }}
              >
                <X size={12} />
              </button>
            </div>
          ))}
          <button
            type="button"
            aria-label="添加图片"
            className="flex h-16 w-16 items-center justify-center rounded-md border border-dashed border-stone-300 text-stone-500 hover:border-amber-400 hover:text-amber-700 dark:border-stone-600 dark:text-stone-400 dark:hover:text-amber-400"
            onClick={openChooser}
          >
            <Plus size={18} />
          </button>
        </div>
      )}
      {dragging && (
        <div className="pointer-events-none absolute inset-0 flex min-h-16 items-center justify-center gap-2 rounded-md border-2 border-dashed border-amber-400 bg-amber-50/90 text-sm text-amber-700 dark:bg-amber-950/80 dark:text-amber-400">
          <Upload size={16} />
          释放以上传图片
        </div>
      )}
      <ImageViewer
        slides={viewerAt === null ? null : slides}
        index={viewerAt ?? 0}
        onClose={() => setViewerAt(null)}
      />
    </div>
  );
}
