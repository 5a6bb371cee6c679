#pragma once
// What the user sees when the program cannot start: the stop message on standard
// error and, on a desktop, in a message dialog titled "Orvanta". For a database
// that cannot be opened the dialog also names the data folder and the backups that
// could replace it. Nothing here writes to the data folder.

#include "backup/records.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::startup_failure {

struct Report {
    std::string message;  // the stop message, as on standard error
    // Set for a database failure: the data folder, the backup folder and its backups
    // (newest first).
    std::optional<std::filesystem::path> data_dir;
    std::filesystem::path backup_dir;
    std::vector<backup::BackupInfo> backups;
    // A restore put the database file in place and could not put the previous
    // one back (it is parked in the restore's staging folder): the file in place
    // is not the user's own.
    bool replaced_by_restore = false;
    bool safety_copy = false;  // "_pre_restore_safety.db" is in the data folder
};

// The report of a database failure: the backup folder of the backup settings in
// `data_dir` ("backups" there when none is set) with the archives it holds, and
// whether a restore left the database file in place.
Report for_database(std::string message, const std::filesystem::path& data_dir);

// The dialog's text under its heading.
std::string details(const Report& report);

// Shows the dialog and returns once the user has closed it. Does nothing when no
// display can be opened. Main thread.
void show(const Report& report);

}  // namespace platform::startup_failure
