import { ImageIcon, Plus, Upload, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { selectNotesImagesOf, useActionStore } from "../../stores/actionStore";
import { toastError } from "../../lib/toast";
import { ImageViewer } from "./ImageViewer";
import { ImageFileInput, ImageThumb, UploadSpinner } from "./ImageThumb";
import { modalDialogOpen } from "./layers";
import {
  pastedImages,
  pasteNeedsClipboardRead,
  readClipboardImages,
  toUpload,
  UPLOAD_FAILED,
  uploadRefusal,
} from "../../lib/imageFiles";
import { useImageDropZone } from "./useImageDropZone";
import { useImageUrls } from "./useImageUrls";

export interface NotesImagesProps {
  actionId: number;
}

interface Placeholder {
  key: number;
  name: string;
}
let placeholderKey = 0;

// Images attached to an action's notes: thumbnails, a chooser, drops and pastes.
export function NotesImages({ actionId }: NotesImagesProps) {
  const images = useActionStore(selectNotesImagesOf(actionId));
  const urls = useImageUrls(images.map((i) => i.file_name));
  // Uploads under way (a placeholder each) and the stored names uploaded here,
  // whose tiles spin until their picture is shown.
  const [placeholders, setPlaceholders] = useState<Placeholder[]>([]);
  const [fresh, setFresh] = useState<ReadonlySet<string>>(new Set());
  const queue = useRef<Promise<void>>(Promise.resolve());

  // Uploads one after another, in the order given, also across drops and pastes;
  // a refused or failed upload is toasted with its reason and stores nothing.
  const uploadAll = (files: File[]) => {
    const todo: { file: File; slot: Placeholder }[] = [];
    for (const file of files) {
      const refused = uploadRefusal(file);
      if (refused) toastError(UPLOAD_FAILED, refused);
      else todo.push({ file, slot: { key: ++placeholderKey, name: file.name } });
    }
    if (todo.length === 0) return;
    setPlaceholders((p) => [...p, ...todo.map((t) => t.slot)]);
    const { uploadNotesImage } = useActionStore.getState();
    queue.current = queue.current.then(async () => {
      for (const { file, slot } of todo) {
        try {
          const { bytes, name } = await toUpload(file);
          const image = await uploadNotesImage(actionId, bytes, name);
          setFresh((f) => new Set(f).add(image.file_name));
        } catch (e) {
          toastError(UPLOAD_FAILED, e);
        } finally {
          setPlaceholders((p) => p.filter((x) => x.key !== slot.key));
        }
      }
    });
  };

  const { dragging, handlers: dropHandlers } = useImageDropZone((files) => uploadAll(files));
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
        uploadAll(files);
      } else if (pasteNeedsClipboardRead(e.clipboardData)) {
        void readClipboardImages().then((images) => uploadAll(images));
      }
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
    // uploadAll reads the action through its own closure of this render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [actionId]);

  const openChooser = () => chooser.current?.click();
  const slides = images.map((i) => urls[i.file_name]).filter((u): u is string => !!u);

  return (
    <div className="notes-images relative mt-2" data-testid="notes-images" {...dropHandlers}>
      <ImageFileInput inputRef={chooser} testId="notes-image-input" onFiles={uploadAll} />
      {images.length === 0 && placeholders.length === 0 && !dragging ? (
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
              <ImageThumb
                url={urls[img.file_name]}
                alt={img.original_name ?? ""}
                fresh={fresh.has(img.file_name)}
              />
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
          {placeholders.map((p) => (
            <div
              key={`uploading-${p.key}`}
              className="relative h-16 w-16 overflow-hidden rounded-md border border-stone-200 dark:border-stone-700"
              data-testid="notes-image-placeholder"
              title={p.name}
            >
              <UploadSpinner />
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
