#pragma once
// Describing, listing and pruning the archives of a backup folder, and finding
// the cloud-synchronised folders that could hold them.

#include "backup/records.hpp"
#include "error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace backup {

// Opens one file as a ZIP archive and describes it. A readable archive without
// an "orvanta.db" entry is no error (is_valid false).
error::Result<BackupInfo> validate_backup_zip(const std::filesystem::path& path);

// The UTC time a backup's file name carries ("orvanta_backup_" + "%Y%m%d_%H%M%S"
// + ".zip"); nullopt for any other name.
std::optional<std::chrono::system_clock::time_point> backup_time_of(std::string_view filename);

// Every readable archive named like a backup, newest first; a folder that does
// not exist gives an empty list.
error::Result<std::vector<BackupInfo>> list_backups(const std::filesystem::path& backup_dir);

// Deletes the listed archives beyond the newest max_backups. At least one is
// always kept (a count below 1 counts as 1), and the archives named in `keep`
// (the one just written, the one a pending restore names) are never deleted.
error::Result<void> cleanup_old_backups(const std::filesystem::path& backup_dir, std::uint32_t max_backups,
                                        const std::vector<std::filesystem::path>& keep = {});

// The cloud folders that exist in the user's home folder, in the order
// Dropbox, OneDrive. The home folder is $HOME, else the password database's.
std::vector<CloudDirectory> detect_cloud_directories();
std::vector<CloudDirectory> detect_cloud_directories(const std::optional<std::filesystem::path>& home);

}  // namespace backup
