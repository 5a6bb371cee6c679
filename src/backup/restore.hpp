#pragma once
// Restoring a backup: requested now (a marker file), carried out at the next
// start before the database is opened.

#include "backup/records.hpp"
#include "error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace backup {

inline constexpr std::string_view kPendingRestoreFile = "pending_restore.json";
inline constexpr std::string_view kSafetyCopyFile = "_pre_restore_safety.db";
inline constexpr std::string_view kRestoreMessage = "Restore marked as pending. Restart the app to complete the restore.";

// Checks the archive (its database must be one that the start opens: one of
// this program's, which opens and migrates, tried on a copy in a scratch folder
// of the data folder) and writes "pending_restore.json" naming it (the last
// request wins). Nothing else changes.
error::Result<RestoreResult> mark_pending_restore(const std::filesystem::path& app_data_dir,
                                                  const std::string& backup_path);

// The archive a pending restore names, if a readable marker is there.
std::optional<std::filesystem::path> pending_restore_archive(const std::filesystem::path& app_data_dir);

struct RestoreLimits {
    // The most one entry may expand to; a larger one fails the restore.
    std::uint64_t max_entry_bytes = 0xFFFFFFFFull;
    // Tests: called with 0, 1, ... before each rename of the swap and once after the last.
    std::function<void(int step)> on_swap_step;
    // Tests: called once the restored files are in place, before the restored
    // database is first opened.
    std::function<void()> before_first_open;
    // Tests: called with the name of each step of the start's restore once it
    // is done: "safety copy made", "extracted", "opened" (the restored
    // database's first open), "marker removed", "parked files removed".
    std::function<void(std::string_view step)> at_step;
};

// How a pending restore went, for the user.
struct RestoreReport {
    // Why a restore that was asked for did not happen, or was undone (as logged).
    std::optional<std::string> failure;
    // Set when the restored files are in place and opened.
    bool restored = false;
    // The archive restored from, when known.
    std::optional<std::filesystem::path> archive;
};

// Carries out a pending restore, if there is one; never fails (problems are
// logged and reported). Everything is extracted into a staging folder first and
// checked (the database must be one of this program's that opens and migrates,
// tried on a copy); only then are the database and the two folders swapped in,
// and the restored database is opened and migrated once before the previous
// files are let go: when that fails, they are put back. On any failure the
// database and both folders are left as they were, and the safety copy
// "_pre_restore_safety.db" stays; it also stays after a restore that went
// through, until the next restore replaces it. The marker is removed in every
// outcome but one: a swap that an earlier start did not finish is settled first,
// before anything else (undone, or, when every file had already been moved into
// place, finished by that first open); if some parked file cannot be put back,
// the staging folder and the marker are kept and nothing else is done.
RestoreReport execute_pending_restore(const std::filesystem::path& app_data_dir, const std::filesystem::path& db_path,
                                      const std::filesystem::path& images_dir, const std::filesystem::path& logos_dir,
                                      const RestoreLimits& limits = {});

// What the start after a restore that went through says, once, in the window and
// to a screen reader: the backup's time (local, from the archive's name; the
// name itself when it carries none) and where the database it replaced was kept.
struct RestoreNotice {
    std::string message;                          // "已恢复 2026-12-18 09:30 的备份"
    std::string detail;                           // where the replaced database lies
    std::string backup_time;                      // "2026-12-18 09:30", or the archive's file name
    std::optional<std::filesystem::path> safety_copy;  // when there was a database to keep
};
std::optional<RestoreNotice> restore_notice(const RestoreReport& report, const std::filesystem::path& app_data_dir);

// The answer of a write from the request of a restore until the restart that
// carries it out: while the program restarts by itself, and when it cannot.
inline constexpr std::string_view kRestartingText = "Orvanta 正在重启以完成备份恢复，此更改未保存";
inline constexpr std::string_view kMustRestartText = "请重启 Orvanta 以完成备份恢复，在此之前不能保存更改";

// Whether a restore left the previous database and folders parked in its
// staging folder (it could not put them back): the database file in place is
// then not the user's own.
bool restore_left_files_parked(const std::filesystem::path& app_data_dir);

}  // namespace backup
