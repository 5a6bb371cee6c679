/*
 * Serves files embedded in the program from two tables. Page files are looked up by binary search
 * on their key, then decompressed into a fresh string and paired with a type worked out from the
 * same key. The other embedded files are found by a linear scan and returned as views of the
 * table's own bytes, without a copy.
 */
#include "platform/window/assets.hpp"

#include "commands/image_types.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace platform::assets {

std::optional<Asset> find(std::string_view key) {
    const Entry* end = kEntries + kEntryCount;
    // This is the first entry not less than the key, which may be a different one, hence the
    // equality check below. The table must be sorted in string_view's byte order, or entries that
    // exist are missed.
    const Entry* it = std::lower_bound(kEntries, end, key,
                                       [](const Entry& e, std::string_view k) { return std::string_view(e.key) < k; });
    if (it == end || std::string_view(it->key) != key) return std::nullopt;
    Asset a;
    a.bytes.resize(it->size);
    // Goes in as the buffer's capacity and comes back as the length written; a shorter result also
    // counts as damaged.
    size_t out_size = it->size;
    if (BrotliDecoderDecompress(it->compressed_size, it->compressed, &out_size,
                                reinterpret_cast<uint8_t*>(a.bytes.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != it->size)
        return std::nullopt;
    a.mime = mime_for(key);
    return a;
}

std::string_view blob(std::string_view name) {
    for (std::size_t i = 0; i < kBlobCount; ++i)
        if (name == kBlobs[i].name) return {reinterpret_cast<const char*>(kBlobs[i].data), kBlobs[i].size};
    // An absent name and a blob of size zero look the same to the caller.
    return {};
}

std::string mime_for(std::string_view name) {
    // Images from the one table of shown image types; the page's other files here.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
        {"html", "text/html"},         {"js", "text/javascript"},      {"mjs", "text/javascript"},
        {"css", "text/css"},           {"json", "application/json"},   {"woff", "font/woff"},
        {"woff2", "font/woff2"},       {"ttf", "font/ttf"},            {"otf", "font/otf"},
        {"wav", "audio/wav"},          {"mp3", "audio/mpeg"},          {"txt", "text/plain"},
        {"wasm", "application/wasm"},
    }};
    auto slash = name.find_last_of('/');
    auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // Only the last path component is searched: "/a.b/file" has no extension, while "/x.min.JS"
    // gives "js" after lowercasing.
    auto dot = base.find_last_of('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(base.substr(dot + 1));
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto image = commands::image_types::mime_of_extension(ext); !image.empty()) return std::string(image);
    for (auto& [e, m] : kTypes)
        if (e == ext) return std::string(m);
    return "application/octet-stream";
}

}  // namespace platform::assets
