/*
 * Looks for a render node in a directory and, from the result, fills in environment variables that
 * are still unset. The environment itself carries the state: the last step reads back what the
 * earlier ones wrote.
 */
#include "platform/window/painting.hpp"

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace platform::painting {

namespace {
constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kNoCompositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* kGtkGl = "GDK_GL";

// Sets `name` to `value` unless it is set; answers whether it did.
bool set_unless_set(const char* name, const char* value) {
    if (std::getenv(name)) return false;
    ::setenv(name, value, 0);
    return true;
}

// As WebKit reads it: set and not "0".
bool compositing_disabled() {
    const char* v = std::getenv(kNoCompositing);
    return v && std::strcmp(v, "0") != 0;
}
}  // namespace

bool has_render_node(const std::filesystem::path& dri) {
    std::error_code ec;
    // A directory that is missing or cannot be read sets `ec` and ends the loop, so it counts as
    // having no render node.
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("renderD")) return true;
    return false;
}

std::vector<std::string> prefer_cpu_without_gpu(const std::filesystem::path& dri) {
    std::vector<std::string> set;
    if (!has_render_node(dri)) {
        if (set_unless_set(kCpuPainting, "1")) set.emplace_back(kCpuPainting);
        if (set_unless_set(kNoCompositing, "1")) set.emplace_back(kNoCompositing);
    }
    // Must follow the block above to see its value: with nothing preset and no render node, all
    // three names are returned.
    if (compositing_disabled() && set_unless_set(kGtkGl, "disable")) set.emplace_back(kGtkGl);
    return set;
}

}  // namespace platform::painting
