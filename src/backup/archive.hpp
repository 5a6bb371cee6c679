#pragma once
// Writing one backup archive: a consistent copy of the database ("orvanta.db")
// and every file below the images and logos folders.

#include "backup/records.hpp"
#include "error.hpp"

#include <filesystem>

namespace backup {

inline constexpr std::string_view kSuccessMessage = "Backup completed successfully";

// Writes "orvanta_backup_<UTC %Y%m%d_%H%M%S>.zip" into backup_dir. Blocks the
// calling thread; takes no lock of the program besides the one that keeps two
// backups of this process from writing at the same time. The archive is built
// in a temporary file and renamed into place when complete, so a failed backup
// leaves no archive behind. Every error is AppError::Other.
error::Result<BackupResult> perform_backup(const std::filesystem::path& db_path, const std::filesystem::path& backup_dir,
                                           const std::filesystem::path& images_dir,
                                           const std::filesystem::path& logos_dir);

// The program's end: a backup still running stops at its next step, closes its
// connection to the database and removes its unfinished files; every later one
// fails at once.
void cancel_running_backups();

}  // namespace backup
