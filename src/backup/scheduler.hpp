#pragma once
// The backup settings held in memory, and the loop that writes scheduled backups.

#include "backup/clock.hpp"
#include "backup/config.hpp"
#include "error.hpp"
#include "ports.hpp"
#include "runtime.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <shared_mutex>

namespace backup::scheduler {

// The files that one backup reads.
struct BackupSources {
    std::filesystem::path db_path;
    std::filesystem::path images_dir;
    std::filesystem::path logos_dir;
};

using NowFn = std::function<clock::SysTime()>;

struct LoopOptions {
    // The pause before every check (measured from the end of the previous one).
    std::chrono::steady_clock::duration wait = std::chrono::seconds(60);
    NowFn now = [] { return std::chrono::system_clock::now(); };
};

// Due when lastBackupAt is absent or unreadable, or when the whole hours since it
// (signed, truncated toward zero) reach intervalHours.
bool is_due(const BackupConfig& config, clock::SysTime now);

enum class CheckOutcome { Off, NotDue, BackedUp, Failed };

class BackupScheduler {
public:
    // Loads "backup_config.json" from the folder (defaults when unusable; such a
    // file is kept beside itself as "backup_config.json.damaged" at the first save).
    explicit BackupScheduler(std::filesystem::path app_data_dir);
    BackupScheduler(const BackupScheduler&) = delete;
    BackupScheduler& operator=(const BackupScheduler&) = delete;

    const std::filesystem::path& app_data_dir() const { return dir_; }

    // A copy taken under the read lock.
    BackupConfig get_config() const;
    // Under the write lock: writes the file, and only when that worked replaces
    // the settings in memory. Stored exactly as given.
    error::Result<void> update_config(BackupConfig config);
    // Under the write lock: sets lastBackupAt of the settings held now to `at`
    // and writes the file. When the file cannot be written the new time is
    // kept in memory only if keep_on_write_failure is set.
    error::Result<void> record_backup(clock::SysTime at, bool keep_on_write_failure);

    // One check of the loop: snapshot, due test, backup, record, prune, event.
    CheckOutcome check(ports::Platform& platform, const BackupSources& sources, const NowFn& now);

    // Logs "Backup scheduler started" and runs wait-then-check forever on the
    // runtime's timers. Nothing stops it but the runtime's end.
    static void start(std::shared_ptr<BackupScheduler> self, ports::Platform& platform, runtime::Runtime& rt,
                      BackupSources sources, LoopOptions options = {});

private:
    // Writes the file (the caller holds the write lock); a settings file that
    // could not be read at start is kept aside first, once.
    error::Result<void> save_locked(const BackupConfig& config);

    std::filesystem::path dir_;
    mutable std::shared_mutex mutex_;
    BackupConfig config_;
    bool file_damaged_ = false;
};

}  // namespace backup::scheduler
