import { useEffect, useState } from "react";
import { convertFileSrc } from "../../api/host";
import { useProgressStore } from "../../stores/progressStore";

// The edge, in pixels, that thumbnails are decoded at: 64 px tiles on screens of
// up to twice the density.
export const THUMBNAIL_PIXELS = 128;

// The address of a stored image's thumbnail: the program decodes it at the
// thumbnail's size, so the page never holds the full picture for a tile.
export const thumbnailSrc = (url: string) => `${url}?thumb=${THUMBNAIL_PIXELS}`;

// Web addresses of stored images by file name. Each file is resolved once
// (through get_image_path and the asset protocol) and kept while the caller
// is shown; a file that cannot be resolved keeps its placeholder.
export function useImageUrls(fileNames: readonly string[]): Record<string, string> {
  const [urls, setUrls] = useState<Record<string, string>>({});
  const wanted = fileNames.join("\n");
  useEffect(() => {
    let live = true;
    const missing = wanted.split("\n").filter((f) => f && !(f in urls));
    for (const file of new Set(missing)) {
      useProgressStore
        .getState()
        .getImagePath(file)
        .then(
          (path) => {
            if (live) setUrls((u) => (file in u ? u : { ...u, [file]: convertFileSrc(path) }));
          },
          () => {},
        );
    }
    return () => {
      live = false;
    };
    // Only newly named files start a lookup.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wanted]);
  return urls;
}
