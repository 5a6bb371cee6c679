#pragma once
// The records of the backup area, with their JSON forms (camelCase keys).

#include "models/json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace backup {

using models::json::Json;

// The outcome of one backup ("backup-completed" payload, create_backup_now answer).
struct BackupResult {
    bool success = true;
    std::string message;
    std::optional<std::string> backup_path;
    std::uint64_t duration_ms = 0;
    std::uint64_t image_count = 0;

    Json to_json() const;
};

// One archive as validation describes it.
struct BackupInfo {
    std::string filename;
    std::string path;
    std::uint64_t size = 0;
    std::string created_at;
    std::optional<std::uint64_t> image_count;
    bool is_valid = false;

    Json to_json() const;
};

// One cloud-synchronised folder found in the home folder.
struct CloudDirectory {
    std::string name;
    std::string path;
    std::string provider;

    Json to_json() const;
};

// The answer of a restore request. `restarting`: the program restarts at once to
// carry it out; false when it cannot, and the user must restart it (writes are
// refused until then).
struct RestoreResult {
    bool success = true;
    std::string message;
    bool restarting = false;

    Json to_json() const;
};

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// A path's native bytes as UTF-8 text (lossy).
inline std::string path_text(const std::filesystem::path& p) { return utf8_lossy(p.native()); }
bool is_valid_utf8(std::string_view bytes);

// "orvanta_backup_" ... ".zip", byte for byte.
inline constexpr std::string_view kArchivePrefix = "orvanta_backup_";
inline constexpr std::string_view kArchiveSuffix = ".zip";
inline bool is_backup_name(std::string_view name) {
    return name.starts_with(kArchivePrefix) && name.substr(kArchivePrefix.size()).ends_with(kArchiveSuffix);
}

}  // namespace backup
