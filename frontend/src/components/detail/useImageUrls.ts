import { useEffect, useState } from "react";
import { convertFileSrc } from "../../api/host";
import { useProgressStore } from "../../stores/progressStore";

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
