import { useState, type DragEvent } from "react";
import { dragHasFiles, imageFilesOf } from "../../lib/imageFiles";

// A drop zone for image files: the handlers to spread on its element and whether
// files are being dragged over it. A drop is stopped here, so it never reaches the
// window (where the web view would try to open the file).
export function useImageDropZone(onImages: (files: File[]) => void) {
  const [dragging, setDragging] = useState(false);
  const onDragOver = (e: DragEvent) => {
    if (!dragHasFiles(e)) return;
    e.preventDefault();
    e.stopPropagation();
    setDragging(true);
  };
  const onDragLeave = (e: DragEvent) => {
    if (e.currentTarget.contains(e.relatedTarget as Node | null)) return;
    setDragging(false);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    e.stopPropagation();
    setDragging(false);
    onImages(imageFilesOf(e.dataTransfer.files));
  };
  return { dragging, handlers: { onDragEnter: onDragOver, onDragOver, onDragLeave, onDrop } };
}
