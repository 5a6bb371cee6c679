/*
 * Writes a backup whenever the configured interval has run out, and holds the settings that decide
 * this behind a reader-writer lock. A timer chain waits, runs one check and arms itself again.
 * Each check works from a copy of the settings, so the lock is free while the archive is written;
 * afterwards it records the time, prunes old archives and emits an event. New settings go to disk
 * first and to memory only once that worked, except the time of a scheduled backup.
 */
#include "backup/scheduler.hpp"

#include "backup/archive.hpp"
#include "backup/files.hpp"
#include "backup/listing.hpp"
#include "backup/restore.hpp"
#include "logging.hpp"

#include <asio/steady_timer.hpp>

#include <mutex>

namespace backup::scheduler {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTarget = "orvanta::backup::scheduler";

// An optional path in the debug form: Some("...") or None.
std::string debug_optional(const std::optional<std::string>& v) {
    return v ? "Some(" + logging::quoted(*v, logging::kWhole) + ")" : "None";
}

// The timer chain of one running loop.
class Loop : public std::enable_shared_from_this<Loop> {
public:
    Loop(std::shared_ptr<BackupScheduler> s, ports::Platform& p, runtime::Runtime& rt, BackupSources src, LoopOptions o)
        : scheduler_(std::move(s)), platform_(p), timer_(rt.context()), sources_(std::move(src)), options_(std::move(o)) {}

    // The handler holds a shared pointer to the loop, which is what keeps it alive between checks.
    // Arming again only after the check returns means that checks of one loop never overlap. A
    // timer error ends the chain.
    void arm() {
        timer_.expires_after(options_.wait);
        timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (ec) return;
            self->scheduler_->check(self->platform_, self->sources_, self->options_.now);
            self->arm();
        });
    }

private:
    std::shared_ptr<BackupScheduler> scheduler_;
    // Held by reference, so the platform must outlive the loop.
    ports::Platform& platform_;
    asio::steady_timer timer_;
    BackupSources sources_;
    LoopOptions options_;
};
}  // namespace

bool is_due(const BackupConfig& config, clock::SysTime now) {
    if (!config.last_backup_at) return true;
    auto last = clock::parse_rfc3339(*config.last_backup_at);
    if (!last) return true;
    // Whole seconds toward zero, counted apart from the fractions so that no
    // nanosecond count can overflow however far apart the two are.
    using std::chrono::floor;
    const auto whole = floor<std::chrono::seconds>(now) - floor<std::chrono::seconds>(*last);
    const auto fraction = (now - floor<std::chrono::seconds>(now)) - (*last - floor<std::chrono::seconds>(*last));
    std::int64_t seconds = whole.count();
    // With the last backup at 0.9 s and now at 3600.1 s, whole is 3600 and fraction is -0.8 s, so
    // seconds drops to 3599 and hours to 0: a one-hour interval is not yet due.
    if (seconds > 0 && fraction.count() < 0) --seconds;
    else if (seconds < 0 && fraction.count() > 0) ++seconds;
    std::int64_t hours = seconds / 3600;
    return hours >= static_cast<std::int64_t>(config.interval_hours);
}

BackupScheduler::BackupScheduler(fs::path app_data_dir) : dir_(std::move(app_data_dir)) {
    auto loaded = config::read_config(dir_);
    config_ = std::move(loaded.config);
    file_damaged_ = loaded.damaged;
}

error::Result<void> BackupScheduler::save_locked(const BackupConfig& config) {
    if (file_damaged_) {
        // When keeping it fails, nothing is saved over the damaged file, and the flag stays set so
        // that the next save tries again.
        if (auto kept = files::keep_damaged(dir_ / config::kConfigFile, kTarget); !kept)
            return error::fail(error::AppError::other("Failed to keep the damaged backup config: " + kept.error()));
        file_damaged_ = false;
    }
    return config::save_config(dir_, config);
}

BackupConfig BackupScheduler::get_config() const {
    std::shared_lock l(mutex_);
    return config_;
}

error::Result<void> BackupScheduler::update_config(BackupConfig config) {
    std::unique_lock l(mutex_);
    if (auto r = save_locked(config); !r) return r;
    config_ = std::move(config);
    return {};
}

error::Result<void> BackupScheduler::record_backup(clock::SysTime at, bool keep_on_write_failure) {
    std::unique_lock l(mutex_);
    // Starts from the settings held now, not from the snapshot a check took, so a change made
    // while the backup ran is not lost.
    BackupConfig next = config_;
    next.last_backup_at = clock::rfc3339(at);
    auto saved = save_locked(next);
    if (saved || keep_on_write_failure) config_ = std::move(next);
    return saved;
}

CheckOutcome BackupScheduler::check(ports::Platform& platform, const BackupSources& sources, const NowFn& now) {
    BackupConfig snapshot = get_config();
    if (!snapshot.enabled || !snapshot.backup_dir) return CheckOutcome::Off;
    if (!is_due(snapshot, now())) return CheckOutcome::NotDue;

    logging::info(kTarget, "Scheduled backup starting...");
    const fs::path folder(*snapshot.backup_dir);
    auto result = perform_backup(sources.db_path, folder, sources.images_dir, sources.logos_dir);
    if (!result) {
        std::string text = result.error().to_string();
        logging::error(kTarget, "Scheduled backup failed: " + logging::quoted(text));
        Json payload = Json::object();
        payload["error"] = text;
        platform.emit("backup-failed", payload);
        // The recorded time is untouched on this path, so the backup is still due and the next
        // check tries again.
        return CheckOutcome::Failed;
    }
    logging::info(kTarget, "Scheduled backup completed: " + debug_optional(result->backup_path));
    // The clock is read again, so the interval runs from the end of the backup. Keeping the time
    // despite a failed write stops the loop from making a new backup at every check.
    if (auto r = record_backup(now(), true); !r)
        logging::error(kTarget, "Failed to save config after backup: " + r.error().to_string());

    // Besides the new archive, the one named by a pending restore is listed, because the next
    // start still has to read it.
    std::vector<fs::path> keep;
    if (result->backup_path) keep.emplace_back(*result->backup_path);
    if (auto pending = pending_restore_archive(dir_)) keep.push_back(*pending);
    if (auto r = cleanup_old_backups(folder, snapshot.max_backups, keep); !r)
        logging::error(kTarget, "Failed to cleanup old backups: " + r.error().to_string());

    platform.emit("backup-completed", result->to_json());
    return CheckOutcome::BackedUp;
}

void BackupScheduler::start(std::shared_ptr<BackupScheduler> self, ports::Platform& platform, runtime::Runtime& rt,
                            BackupSources sources, LoopOptions options) {
    logging::info(kTarget, "Backup scheduler started");
    std::make_shared<Loop>(std::move(self), platform, rt, std::move(sources), std::move(options))->arm();
}

}  // namespace backup::scheduler
