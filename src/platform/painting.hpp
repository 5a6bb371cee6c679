#pragma once
// How the web process paints. WebKit paints through the GPU (GL) when it can; on a
// machine without a GPU that GL is Mesa's software rasteriser, which does the same
// work on the CPU and also keeps a cache of "GPU" textures in ordinary memory
// (~75 MB more for the program's pages, measured with bench/startup.sh). There the
// web process is told to use its CPU painter instead.

#include <filesystem>

namespace platform::painting {

// True when `dri` (normally /dev/dri) holds a GPU render node (renderD*).
bool has_render_node(const std::filesystem::path& dri);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 for the web process when `dri` holds no
// render node, unless the variable is set already (the user's choice holds). Call it
// before any thread starts: it changes the environment.
void prefer_cpu_without_gpu(const std::filesystem::path& dri = "/dev/dri");

}  // namespace platform::painting
