#pragma once
// The backup commands: back up now, list, describe, reveal, delete, request a
// restore, read and store the settings, pick a folder, offer cloud folders.

#include "backup/config.hpp"
#include "backup/records.hpp"
#include "backup/scheduler.hpp"
#include "error.hpp"
#include "models/json.hpp"
#include "ports.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace commands {
struct Context;
}

namespace commands::backup {

using error::Result;
using ::backup::scheduler::BackupScheduler;

// The shell's application-data folder ("Failed to get app data dir: ...").
Result<std::filesystem::path> get_app_data_dir(ports::Platform& platform);

Result<::backup::BackupResult> create_backup_now(ports::Platform& platform, BackupScheduler& scheduler);
Result<std::vector<::backup::BackupInfo>> list_all_backups(ports::Platform& platform, BackupScheduler& scheduler);
Result<::backup::BackupInfo> get_backup_info(const std::string& backup_path);
Result<void> reveal_backup_in_folder(ports::Platform& platform, const std::string& backup_path);
Result<void> delete_backup(const std::string& backup_path);
// From the request on, the database takes no writes; once the restore is marked
// the program restarts to carry it out (ctx.relaunch). When it cannot restart,
// writes stay refused until the user restarts it; when marking fails, they are
// taken again.
Result<::backup::RestoreResult> restore_from_backup(Context& ctx, const std::string& backup_path);
// As the request is received: no write that comes after it is taken.
void restore_requested(Context& ctx);
Result<::backup::BackupConfig> get_backup_config(BackupScheduler& scheduler);
// The record is read here so that its array form must hold exactly five values.
Result<void> set_backup_config(BackupScheduler& scheduler, const models::json::Json& config);
// Blocks its worker thread while the picker is open; nullopt when cancelled.
Result<std::optional<std::string>> select_backup_directory(ports::Platform& platform);
Result<std::vector<::backup::CloudDirectory>> detect_cloud_dirs();

}  // namespace commands::backup
