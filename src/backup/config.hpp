#pragma once
// The backup settings and their file "backup_config.json".

#include "error.hpp"
#include "models/json.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace backup {

using models::json::Json;

struct BackupConfig {
    bool enabled = false;
    std::optional<std::string> backup_dir;
    std::uint32_t interval_hours = 24;
    std::uint32_t max_backups = 7;
    std::optional<std::string> last_backup_at;

    static constexpr std::array<std::string_view, 5> kFields{"enabled", "backupDir", "intervalHours", "maxBackups",
                                                             "lastBackupAt"};
    // An object, or an array of exactly the five values in field order.
    // "enabled", "intervalHours" and "maxBackups" are required; other keys are ignored.
    static models::json::ReadResult<BackupConfig> from_json(const Json& j);
    Json to_json() const;

    bool operator==(const BackupConfig&) const = default;
};

}  // namespace backup

namespace backup::config {

inline constexpr std::string_view kConfigFile = "backup_config.json";

// The settings of "backup_config.json" in the folder; the defaults when the file
// is missing, unreadable or not exactly one valid record (duplicate keys and
// trailing text included). A lastBackupAt that is not RFC 3339 reads as none (no
// backup yet). Never writes.
BackupConfig load_config(const std::filesystem::path& app_data_dir);

// load_config, and whether the settings file is a file that could not be read
// as a record (and so should be kept aside before it is replaced).
struct LoadedConfig {
    BackupConfig config;
    bool damaged = false;
};
LoadedConfig read_config(const std::filesystem::path& app_data_dir);

// Creates the folder if needed and replaces the file with the record, pretty
// printed with two-space indentation and no final line break.
error::Result<void> save_config(const std::filesystem::path& app_data_dir, const BackupConfig& config);

// The text written for a record.
std::string serialize(const BackupConfig& config);

}  // namespace backup::config
