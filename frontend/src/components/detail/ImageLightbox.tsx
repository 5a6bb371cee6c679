import Lightbox from "yet-another-react-lightbox";
import "yet-another-react-lightbox/styles.css";
import type { ImageViewerProps } from "./ImageViewer";

// The lightbox itself; it handles its own keys (arrows, Escape).
export default function ImageLightbox({ slides, index, onClose }: ImageViewerProps) {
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
