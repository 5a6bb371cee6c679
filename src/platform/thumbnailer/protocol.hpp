#pragma once
// What the program and its image decoder (orvanta-thumbnailer) agree on: the
// arguments, the exit statuses and the limits.

#include "commands/image_types.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace platform::thumbnailer {

// The executable's file name: beside the program in a build tree, in
// <prefix>/libexec/orvanta/ when installed.
inline constexpr const char* kExecutable = "orvanta-thumbnailer";

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitUndecodable = 2;
inline constexpr int kExitTooLarge = 3;
inline constexpr int kExitNoLoader = 4;

inline constexpr std::uint64_t kMaxPixels = commands::image_types::kMaxImagePixels;
inline constexpr std::size_t kMaxInputBytes = commands::image_types::kMaxImageBytes;
inline constexpr int kMaxEdge = 4096;

// The raster types it decodes, each with its own loader; any other is refused
// before a loader is chosen (SVG is shown by the page as it is).
inline constexpr std::array<std::string_view, 7> kDecodedTypes{
    "image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp", "image/x-icon", "image/avif"};

constexpr bool is_decoded_type(std::string_view mime) {
    for (auto t : kDecodedTypes)
        if (t == mime) return true;
    return false;
}

}  // namespace platform::thumbnailer
