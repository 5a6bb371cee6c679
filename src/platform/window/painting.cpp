#include "platform/window/painting.hpp"

#include <cstdlib>
#include <system_error>

namespace platform::painting {

namespace {
constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
}  // namespace

bool has_render_node(const std::filesystem::path& dri) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

void prefer_cpu_without_gpu(const std::filesystem::path& dri) {
    if (has_render_node(dri)) return;
    ::setenv(kCpuPainting, "1", 0);
    ::setenv(kNoCompositing, "1", 0);
}

}  // namespace platform::painting
