#pragma once
// Reads ZIP archives through libarchive's seekable ZIP reader (central
// directory first), which handles Deflate, bzip2, LZMA, xz and zstd entries.

#include <archive.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace backup {

enum class OpenFailure { File, Format };

struct ZipOpenError {
    OpenFailure stage;
    std::string message;
};

struct ZipEntry {
    std::string name;  // UTF-8 as stored
    bool encrypted = false;
    bool symlink = false;
    bool directory = false;  // the name ends in '/' or '\'
    std::optional<std::uint64_t> size;
};

class ZipReader {
public:
    // File: the operating system refused the file. Format: not a readable ZIP.
    static std::expected<ZipReader, ZipOpenError> open(const std::filesystem::path& path);

    ZipReader(ZipReader&& o) noexcept : a_(std::move(o.a_)), fd_(std::exchange(o.fd_, -1)) {}
    ZipReader& operator=(ZipReader&&) = delete;
    ~ZipReader();

    // The next entry, nullopt at the end; a reader error is an unexpected text.
    std::expected<std::optional<ZipEntry>, std::string> next();
    // Reads the current entry's data in pieces; 0 at its end, an error text on failure.
    std::expected<size_t, std::string> read(void* buf, size_t len);

private:
    struct Freer {
        void operator()(archive* a) const { archive_read_free(a); }
    };
    ZipReader() = default;
    std::unique_ptr<archive, Freer> a_;
    int fd_ = -1;
};

}  // namespace backup
