#pragma once
// The image types the window shows: the asset scheme serves stored images by
// their extension with these MIME types, and the uploads store only content of
// these types, recognised by its first bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace commands::image_types {

struct ImageType {
    std::string_view extension;  // lower case
    std::string_view mime;
};

inline constexpr std::array<ImageType, 10> kShown{{
    {"png", "image/png"},
    {"apng", "image/apng"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
}};

// The largest image an upload stores: the asset scheme shows files up to this size,
// and cameras and scanners give far smaller ones.
inline constexpr std::size_t kMaxImageBytes = 64u * 1024 * 1024;
// The refusal of a larger one, naming its size and the limit.
std::string too_large_text(std::size_t size);

// The most pixels of an image that is decoded, stored or shown: 250 million. The
// largest phone photos (200 MP sensors, 16320 x 12240) pass; decoded with an alpha
// channel such an image already takes about 1 GB, and a file that says it is larger
// (a 35-byte GIF can claim 30000 x 30000) is refused before any pixel is held.
inline constexpr std::uint64_t kMaxImagePixels = 250'000'000;
// The refusal of an image of more pixels, naming its size and the limit (the
// page's words: shown in its toast).
std::string too_many_pixels_text(int width, int height);
// The refusal of an image the decoder could not read within its limits.
std::string undecodable_text();

// The MIME type of an extension (any case) of the table, or "".
std::string_view mime_of_extension(std::string_view extension);

// The MIME type of the table that the bytes are, by their signature (PNG and
// APNG, JPEG, GIF, WebP, BMP, ICO, AVIF) or, for SVG, by is_svg; "" for anything
// else (TIFF, HEIC, text, nothing).
std::string_view sniff(std::string_view bytes);

// An XML text whose first element is <svg>, after an optional byte-order mark,
// declaration, comments and document type (its internal subset included).
bool is_svg(std::string_view bytes);

}  // namespace commands::image_types
