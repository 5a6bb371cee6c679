/*
 * Runs the backup commands: it creates, lists, checks, reveals and deletes archives, prepares a
 * restore and changes the settings. Creating, cleaning up and listing use the same folder, the one
 * from the scheduler's settings or else the default in the application-data folder. A restore is
 * not carried out here: the archive is marked as pending, writes are refused and the program is
 * asked to restart. Refusing writes has to come before the marking and is taken back only if the
 * marking fails.
 */
#include "commands/backup.hpp"

#include "backup/archive.hpp"
#include "backup/clock.hpp"
#include "backup/listing.hpp"
#include "backup/restore.hpp"
#include "commands/common.hpp"
#include "commands/dispatcher.hpp"
#include "commands/table.hpp"
#include "logging.hpp"
#include "state.hpp"

#include <chrono>

namespace commands::backup {

namespace fs = std::filesystem;
using error::AppError;

namespace {
// The settings' folder, else "backups" in the application-data folder.
fs::path backup_folder(const ::backup::BackupConfig& config, const fs::path& data_dir) {
    return config.backup_dir ? fs::path(*config.backup_dir) : data_dir / "backups";
}
}  // namespace

Result<fs::path> get_app_data_dir(ports::Platform& platform) {
    auto dir = platform.app_data_dir();
    if (!dir) return error::fail(AppError::other("Failed to get app data dir: " + dir.error()));
    return *dir;
}

Result<::backup::BackupResult> create_backup_now(ports::Platform& platform, BackupScheduler& scheduler) {
    auto data_dir = get_app_data_dir(platform);
    if (!data_dir) return error::fail(data_dir.error());
    const fs::path folder = backup_folder(scheduler.get_config(), *data_dir);
    auto result = ::backup::perform_backup(*data_dir / "orvanta.db", folder, *data_dir / "images", *data_dir / "logos");
    if (!result) return error::fail(result.error());
    // By now the archive exists. If recording its time fails, the command reports an error
    // although the archive stays in the folder, and the cleanup is skipped.
    if (auto r = scheduler.record_backup(std::chrono::system_clock::now(), false); !r) return error::fail(r.error());

    // These archives are named to the cleanup as ones to keep, whatever the limit on their number:
    // the one just made, and one waiting to be restored, whose loss would leave the pending
    // restore without its source. The cleanup's own result is ignored, so a failure there does not
    // turn a finished backup into an error.
    std::vector<fs::path> keep;
    if (result->backup_path) keep.emplace_back(*result->backup_path);
    if (auto pending = ::backup::pending_restore_archive(*data_dir)) keep.push_back(*pending);
    (void)::backup::cleanup_old_backups(folder, scheduler.get_config().max_backups, keep);
    return result;
}

Result<std::vector<::backup::BackupInfo>> list_all_backups(ports::Platform& platform, BackupScheduler& scheduler) {
    auto config = scheduler.get_config();
    // A configured folder is listed without asking for the application-data folder, so this works
    // even when the platform cannot supply that one.
    if (config.backup_dir) return ::backup::list_backups(fs::path(*config.backup_dir));
    auto data_dir = get_app_data_dir(platform);
    if (!data_dir) return error::fail(data_dir.error());
    return ::backup::list_backups(backup_folder(config, *data_dir));
}

Result<::backup::BackupInfo> get_backup_info(const std::string& backup_path) {
    return ::backup::validate_backup_zip(fs::path(backup_path));
}

Result<void> reveal_backup_in_folder(ports::Platform& platform, const std::string& backup_path) {
    std::error_code ec;
    // With an error code this check does not throw, and a path that cannot be examined is answered
    // as not found.
    if (!fs::exists(fs::path(backup_path), ec)) return error::fail(AppError::not_found("Backup file not found"));
    if (auto r = platform.reveal(fs::path(backup_path)); !r)
        return error::fail(AppError::other("Failed to reveal in Finder: " + r.error()));
    return {};
}

Result<void> delete_backup(const std::string& backup_path) {
    std::error_code ec;
    // Links and ".." are resolved first, so the name check and the removal concern the same real
    // file. A link named like a backup but pointing to notes.txt is judged as notes.txt. A path
    // that does not exist already fails here.
    fs::path resolved = fs::canonical(fs::path(backup_path), ec);
    if (ec) return error::fail(AppError::other("Failed to resolve backup path: " + ec.message()));
    if (!resolved.has_filename()) return error::fail(AppError::invalid_input("Invalid file path"));
    const std::string name = resolved.filename().native();
    if (!::backup::is_valid_utf8(name)) return error::fail(AppError::invalid_input("Invalid file path"));
    if (!::backup::is_backup_name(name)) return error::fail(AppError::invalid_input("Not a valid backup file"));
    // A file that vanished since it was resolved makes remove return false without setting an
    // error, which is why the message has a text of its own for that case.
    if (!fs::remove(resolved, ec) || ec)
        return error::fail(AppError::other("Failed to delete backup: " + (ec ? ec.message() : "file not found")));
    return {};
}

Result<::backup::RestoreResult> restore_from_backup(Context& ctx, const std::string& backup_path) {
    auto data_dir = get_app_data_dir(*ctx.platform);
    if (!data_dir) return error::fail(data_dir.error());
    restore_requested(ctx);
    auto marked = ::backup::mark_pending_restore(*data_dir, backup_path);
    if (!marked) {
        // Nothing is pending after a failed marking, so the program goes on running and must
        // accept writes again.
        if (ctx.state) ctx.state->allow_writes();
        return marked;
    }
    // A context without a relaunch function is treated like a relaunch that failed.
    auto relaunch = ctx.relaunch ? ctx.relaunch() : std::expected<void, std::string>(std::unexpected("no restart here"));
    if (relaunch) {
        marked->restarting = true;
        logging::info("orvanta::commands", "Restarting to carry out the restore");
        return marked;
    }
    logging::error("orvanta::commands", "The program cannot restart for the restore (" + relaunch.error() +
                                            "); writes are refused until it is restarted");
    // The mark stays in place, so writes must remain refused. Only the text changes, from one
    // about a restart under way to one that tells the user to restart.
    if (ctx.state) ctx.state->refuse_writes(std::string(::backup::kMustRestartText));
    return marked;
}

void restore_requested(Context& ctx) {
    // Whatever is written after this would be replaced by the restore.
    if (ctx.state) ctx.state->refuse_writes(std::string(::backup::kRestartingText));
}

Result<::backup::BackupConfig> get_backup_config(BackupScheduler& scheduler) { return scheduler.get_config(); }

namespace {
// A folder the archives may go to: a full path, without NUL, that is not the
// file-system root, naming an existing folder or a new one directly inside an
// existing entry (the backup creates it, as for a cloud folder's "Orvanta Backups").
Result<void> check_backup_dir(const std::string& dir) {
    const auto refused = [&](const std::string& why) {
        return error::fail(AppError::invalid_input("`backupDir` " + why + ", not " + logging::quoted(dir, 200)));
    };
    // System calls end a path at the first NUL, so the folder used would differ from the one
    // given.
    if (dir.find('\0') != std::string::npos) return refused("must not hold NUL");
    const fs::path path(dir);
    if (!path.is_absolute()) return refused("must be a full path");
    // Normalizing first also catches spellings such as "/tmp/..", which becomes "/" and has no
    // relative part.
    if (path.lexically_normal().relative_path().empty()) return refused("must not be the file-system root");
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (fs::is_directory(status)) return {};
    if (fs::exists(status)) return refused("must be a folder");
    // If /mnt/cloud exists but holds no folder "a", then /mnt/cloud/a is accepted and
    // /mnt/cloud/a/b is refused, because its parent is missing.
    const fs::path parent = path.lexically_normal().parent_path();
    if (!fs::exists(fs::status(parent, ec)))
        return refused("must be an existing folder or a new one inside an existing folder");
    return {};
}
}  // namespace

Result<void> set_backup_config(BackupScheduler& scheduler, const models::json::Json& config) {
    auto record = ::backup::BackupConfig::from_json(config);
    if (!record) return error::fail(AppError::other(detail::invalid_args("config", "set_backup_config", record.error())));
    // Only a folder being changed is checked: the stored one may have gone away
    // (an unplugged drive), and the other settings must still be changeable.
    if (record->backup_dir && record->backup_dir != scheduler.get_config().backup_dir)
        ORVANTA_CHECK(check_backup_dir(*record->backup_dir));
    // A missing time is accepted. As all checks run before update_config, a refused record leaves
    // the stored settings as they were.
    if (record->last_backup_at && !::backup::clock::parse_rfc3339(*record->last_backup_at))
        return error::fail(AppError::invalid_input("`lastBackupAt` must be an RFC 3339 time, not " +
                                                   logging::quoted(*record->last_backup_at, 40)));
    return scheduler.update_config(std::move(*record));
}

Result<std::optional<std::string>> select_backup_directory(ports::Platform& platform) {
    auto picked = platform.pick_folder("Select Backup Directory");
    // A dialog closed without a choice is a success holding no path, not an error.
    if (!picked) return std::optional<std::string>{};
    return std::optional<std::string>{::backup::path_text(*picked)};
}

Result<std::vector<::backup::CloudDirectory>> detect_cloud_dirs() { return ::backup::detect_cloud_directories(); }

}  // namespace commands::backup
