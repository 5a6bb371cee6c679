import { useState } from "react";
import { lazyComponent } from "../../lib/lazyComponent";
import { useLayer } from "./layers";

export interface ImageViewerProps {
  // Addresses of the images to page through; null while closed.
  slides: string[] | null;
  index: number;
  onClose(): void;
}

// The lightbox's code loads when an image is first opened.
const lightbox = lazyComponent(() => import("./ImageLightbox"));

// The lightbox over stored images. Once opened it stays mounted, so that it can
// animate its closing.
export function ImageViewer(props: ImageViewerProps) {
  useLayer(props.slides !== null);
  const [opened, setOpened] = useState(false);
  if (props.slides !== null && !opened) setOpened(true);
  return opened || props.slides !== null ? <lightbox.Component {...props} /> : null;
}
