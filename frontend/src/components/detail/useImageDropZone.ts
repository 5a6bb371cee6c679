import { useEffect, useRef, useState, type DragEvent } from "react";
import { dragHasFiles, imageFilesOf } from "../../lib/imageFiles";
import { addDropZone, DROP_ZONE_ATTRIBUTE, droppedWithoutFiles } from "../../lib/windowDrops";

// A drop zone for image files: the handlers (and the attribute) to spread on its
// element and whether files are being dragged over it. A drop is stopped here, so
// it never reaches the window (where the web view would try to open the file).
// Files dragged from another program reach the page without their content; the
// window sends it after the drop, to the zone under the drop (windowDrops).
export function useImageDropZone(onImages: (files: File[]) => void) {
  const [dragging, setDragging] = useState(false);
  const latest = useRef(onImages);
  latest.current = onImages;
  const [zoneId, setZoneId] = useState("");
  useEffect(() => {
    const zone = addDropZone((files) => latest.current(imageFilesOf(files)));
    setZoneId(zone.id);
    return zone.remove;
  }, []);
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
    if (e.dataTransfer.files.length > 0) onImages(imageFilesOf(e.dataTransfer.files));
    else droppedWithoutFiles(zoneId);
  };
  return {
    dragging,
    handlers: { [DROP_ZONE_ATTRIBUTE]: zoneId, onDragEnter: onDragOver, onDragOver, onDragLeave, onDrop },
  };
}
