import Lightbox from "yet-another-react-lightbox";
import "yet-another-react-lightbox/styles.css";
import { IMAGE_UNAVAILABLE } from "./ImageThumb";
import type { ImageViewerProps } from "./ImageViewer";

// The viewer's own words for its buttons, its frame and its slides.
const LABELS = {
  Previous: "上一张",
  Next: "下一张",
  Close: "关闭",
  Slide: "图片",
  Carousel: "图片轮播",
  Lightbox: "图片查看器",
  "Photo gallery": "图片",
  "{index} of {total}": "第 {index} 张，共 {total} 张",
};

// In place of an image the program would not hand the page (more pixels than it
// shows, or one it cannot decode).
function ViewerRefusal() {
  return (
    <p role="alert" className="rounded-md bg-black/60 px-4 py-2 text-sm text-white" data-testid="viewer-refusal">
      {IMAGE_UNAVAILABLE}
    </p>
  );
}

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
      labels={LABELS}
      render={{ iconError: () => <ViewerRefusal /> }}
    />
  );
}
