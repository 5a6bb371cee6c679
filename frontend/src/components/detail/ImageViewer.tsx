import Lightbox from "yet-another-react-lightbox";
import "yet-another-react-lightbox/styles.css";
import { useLayer } from "./layers";

export interface ImageViewerProps {
  // Addresses of the images to page through; null while closed.
  slides: string[] | null;
  index: number;
  onClose(): void;
}

// The lightbox over stored images. It handles its own keys (arrows, Escape).
export function ImageViewer({ slides, index, onClose }: ImageViewerProps) {
  useLayer(slides !== null);
  return (
    <Lightbox
      open={slides !== null}
      close={onClose}
      index={index}
      slides={(slides ?? []).map((src) => ({ src }))}
      carousel={{ finite: true }}
      controller={{ closeOnBackdropClick: true }}
    />
  );
}
