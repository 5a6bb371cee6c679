#pragma once
// Key/value store files: one JSON object per file in a folder, replaced atomically
// (temporary file, fsync, rename, fsync of the folder).

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace platform {

// A file is read at its first load and then kept in memory: later loads answer
// what memory holds, and a save changes memory (even when writing the file fails).
// Safe to use from any thread.
class KvStore {
public:
    explicit KvStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

    // The stored object; {} when the file does not exist, and also when it cannot
    // be read as one JSON object (cut short, not JSON, not an object): such a file
    // is kept beside itself as "<file>.damaged" before the next save replaces it.
    std::expected<nlohmann::ordered_json, std::string> load(const std::string& file);
    std::expected<void, std::string> save(const std::string& file, const nlohmann::ordered_json& object);

private:
    struct Loaded {
        nlohmann::ordered_json object;
        bool damaged = false;  // the file on disk is one that could not be read
    };
    // The entry of a valid name, read from the file the first time (mutex_ held).
    Loaded& entry(const std::string& file);

    std::filesystem::path dir_;
    std::mutex mutex_;
    std::map<std::string, Loaded> loaded_;
};

// Writes `bytes` to `path` atomically: a reader sees the old or the new content, never a part.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   unsigned mode = 0600);

}  // namespace platform
