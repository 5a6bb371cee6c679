#pragma once
// Key/value store files: one JSON object per file in a folder, replaced atomically
// (temporary file, fsync, rename, fsync of the folder).

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <string>

namespace platform {

class KvStore {
public:
    explicit KvStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

    // The stored object; {} when the file does not exist.
    std::expected<nlohmann::ordered_json, std::string> load(const std::string& file) const;
    std::expected<void, std::string> save(const std::string& file, const nlohmann::ordered_json& object) const;

private:
    std::filesystem::path dir_;
};

// Writes `bytes` to `path` atomically: a reader sees the old or the new content, never a part.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   unsigned mode = 0600);

}  // namespace platform
