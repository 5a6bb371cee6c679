#pragma once
// The front end's files compiled into the program (Brotli-compressed, sorted by
// key) and the other embedded files: configuration texts, scripts, icons.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::assets {

struct Entry {
    const char* key;  // "/index.html", "/assets/index-....js"
    std::size_t size;
    const unsigned char* compressed;
    std::size_t compressed_size;
};

struct Blob {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

// Generated at build time.
extern const Entry kEntries[];
extern const std::size_t kEntryCount;
extern const char* const kIndexScriptHashes;  // "'sha256-...' ..." or ""
extern const Blob kBlobs[];
extern const std::size_t kBlobCount;

struct Asset {
    std::string bytes;
    std::string mime;
};

// The decompressed asset under `key`, or nullopt when there is none (or it is damaged).
std::optional<Asset> find(std::string_view key);

// An embedded file by name ("config", "tray_icon", ...); empty when absent.
std::string_view blob(std::string_view name);

// The MIME type for a file name by its extension ("application/octet-stream" otherwise).
std::string mime_for(std::string_view name);

}  // namespace platform::assets
