// Coverage-guided fuzzing of the image decode path as the window runs it: the type
// is read from the content, the bytes go to the sandboxed decoder (the real
// orvanta-thumbnailer, beside this program), and what comes back must hold:
//   - a decoded image is within the pixel budget and its picture is a PNG whose
//     longer side is the asked edge (or the image's own, when smaller);
//   - a refused one names a size over the budget;
//   - no decoder outlives its call, and this process never holds the pixels.

#include "commands/image_types.hpp"
#include "platform/services/image_decoder.hpp"
#include "platform/thumbnailer/protocol.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int kEdge = 64;

std::uint32_t be32(std::string_view b, std::size_t at) {
    auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
    return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    namespace th = platform::thumbnailer;
    // The type the window would give the decoder; for content of no known type, one
    // chosen by the first byte, so that every loader is reached.
    std::string_view mime = commands::image_types::sniff(bytes);
    if (!th::is_decoded_type(mime)) mime = th::kDecodedTypes[size ? data[0] % th::kDecodedTypes.size() : 0];
    const auto r = platform::decode_image(bytes, mime, kEdge,
                                          {.address_space = 512ull * 1024 * 1024, .cpu_seconds = 1,
                                           .deadline = std::chrono::milliseconds(3000)});
    using Outcome = platform::DecodedImage::Outcome;
    const auto pixels = static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height);
    switch (r.outcome) {
        case Outcome::Ok: {
            if (r.width <= 0 || r.height <= 0) broken("a decoded image without a size");
            if (pixels > th::kMaxPixels) broken("a decoded image over the budget");
            const std::string_view png = r.png;
            if (png.size() < 24 || !png.starts_with("\x89PNG\r\n\x1a\n") || png.substr(12, 4) != "IHDR")
                broken("the picture is no PNG");
            const auto w = be32(png, 16), h = be32(png, 20);
            const auto longer = std::max(w, h);
            if (w == 0 || h == 0 || longer > static_cast<std::uint32_t>(kEdge)) broken("the picture is too large");
            if (std::max(r.width, r.height) > kEdge && longer != static_cast<std::uint32_t>(kEdge))
                broken("the picture is not scaled by its longer side");
            break;
        }
        case Outcome::TooLarge:
            if (pixels <= th::kMaxPixels) broken("refused as too large within the budget");
            if (!r.png.empty()) broken("a refused image with a picture");
            break;
        case Outcome::Undecodable:
            if (!r.png.empty()) broken("an undecodable image with a picture");
            break;
    }
    return 0;
}
