#pragma once
// How the web process paints. WebKit paints through the GPU (GL) when it can; on a
// machine without a GPU that GL is Mesa's software rasteriser, which does the same
// work on the CPU and also keeps a cache of "GPU" textures in ordinary memory
// (~75 MB more for the program's pages, measured with bench/startup.sh). There the
// web process is told to use its CPU painter instead, and to paint the page in one
// pass rather than as composited layers: without a GPU, the layers are painted into
// tiles and composited by the CPU as well, which costs ~65 MB more and draws the
// long lists' frames more slowly (bench/long_list.sh).
//
// A page painted without composited layers reaches the window as an image that GTK
// draws with cairo: nothing in the window then draws with GL, and GTK is told not to
// start its GL support (GDK_GL=disable). Its start otherwise loads the system's GL
// driver into the window's process, which without a GPU is Mesa's software renderer
// with LLVM: ~60 ms of GTK's start and of the time to the first painted page
// (bench/startup.sh).

#include <filesystem>
#include <string>
#include <vector>

namespace platform::painting {

// True when `dri` (normally /dev/dri) holds a GPU render node (renderD*).
bool has_render_node(const std::filesystem::path& dri);

// When `dri` holds no render node, sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 and
// WEBKIT_DISABLE_COMPOSITING_MODE=1 for WebKit, each unless it is set already (the
// user's choice holds: WEBKIT_DISABLE_COMPOSITING_MODE=0 keeps the composited
// layers). Whenever the page is then painted without composited layers (chosen here
// or by the user), also sets GDK_GL=disable for GTK, unless GDK_GL is set already.
// Answers the names of the variables it set: they are this program's own, and are
// left out of the environment of the programs it opens. Call it before any thread
// starts and before GTK starts: it changes the environment.
std::vector<std::string> prefer_cpu_without_gpu(const std::filesystem::path& dri = "/dev/dri");

}  // namespace platform::painting
