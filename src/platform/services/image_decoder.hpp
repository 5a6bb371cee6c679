#pragma once
// Images decoded where they cannot hurt the program: each decode runs in a
// short-lived process of its own (orvanta-thumbnailer, linking only gdk-pixbuf),
// started without a shell, under a limit of address space and of CPU time, and
// killed at a wall-clock deadline. A few run at once; more wait their turn.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct DecodedImage {
    enum class Outcome {
        Ok,           // `png` holds the picture (empty when only the size was asked for)
        TooLarge,     // more pixels than the budget: width and height say how many
        Undecodable,  // refused by its loader, killed at a limit, or no decoder to run
    };
    Outcome outcome = Outcome::Undecodable;
    int width = 0, height = 0;  // when the decoder learnt them
    std::string png;
    std::string detail;  // for the log: why it failed
};

struct DecoderLimits {
    std::uint64_t address_space = 1536ull * 1024 * 1024;  // a 250 MP image with alpha, and the loader
    int cpu_seconds = 5;
    // The CPU limit ends a decoder that spins; the deadline one that waits on something.
    std::chrono::milliseconds deadline{20'000};
};
// The decodes that run at once; the others wait for one of them to end.
inline constexpr int kMostDecodesAtOnce = 3;

// Decodes `bytes`, an image of the raster type `mime` (read from the content),
// to a PNG whose longer side is at most `edge` pixels; with `edge` 0 only its size
// is read. Blocks the calling thread (never the main thread) until the decoder ends.
DecodedImage decode_image(std::string_view bytes, std::string_view mime, int edge, const DecoderLimits& limits = {});

// The decoder executable: beside the program (a build tree), or in
// <prefix>/libexec/orvanta/ when installed; none when neither is there.
std::optional<std::filesystem::path> thumbnailer_path();

}  // namespace platform
