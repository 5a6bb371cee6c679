#pragma once
// The backup commands: back up now, list, describe, reveal, delete, request a
// restore, read and store the settings, pick a folder, offer cloud folders.

#include "backup/config.hpp"
#include "backup/records.hpp"
#include "commands/dispatcher.hpp"
#include "error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace commands::backup {

using error::Result;

// The shell's application-data folder ("Failed to get app data dir: ...").
Result<std::filesystem::path> get_app_data_dir(Context& ctx);

Result<::backup::BackupResult> create_backup_now(Context& ctx);
Result<std::vector<::backup::BackupInfo>> list_all_backups(Context& ctx);
Result<::backup::BackupInfo> get_backup_info(const std::string& backup_path);
Result<void> reveal_backup_in_folder(Context& ctx, const std::string& backup_path);
Result<void> delete_backup(const std::string& backup_path);
Result<::backup::RestoreResult> restore_from_backup(Context& ctx, const std::string& backup_path);
Result<::backup::BackupConfig> get_backup_config(Context& ctx);
Result<void> set_backup_config(Context& ctx, ::backup::BackupConfig config);
// Blocks its worker thread while the picker is open; nullopt when cancelled.
Result<std::optional<std::string>> select_backup_directory(Context& ctx);
std::vector<::backup::CloudDirectory> detect_cloud_dirs();

}  // namespace commands::backup
