#include "app.hpp"

#include "backup/restore.hpp"
#include "backup/scheduler.hpp"
#include "db/database.hpp"
#include "logging.hpp"
#include "reminder_scheduler/reminder_scheduler.hpp"

namespace app {

namespace {
constexpr std::string_view kTarget = "orvanta";
}  // namespace

std::expected<Services, std::string> setup(ports::Platform& platform, runtime::Runtime& rt) {
    // 1. The application-data folder and the two image folders (not created here).
    auto data_dir = platform.app_data_dir();
    if (!data_dir) return std::unexpected("Failed to get app data dir: " + data_dir.error());
    Services s;
    s.paths.data_dir = *data_dir;
    s.paths.images_dir = *data_dir / "images";
    s.paths.logos_dir = *data_dir / "logos";

    // 2. The folder itself and the database path.
    auto db_path = db::get_db_path(*data_dir);
    if (!db_path) return std::unexpected(db_path.error());
    s.paths.db_path = *db_path;

    // 3. A pending restore replaces the database before it is opened.
    const auto restore =
        backup::execute_pending_restore(s.paths.data_dir, s.paths.db_path, s.paths.images_dir, s.paths.logos_dir);
    s.restore_failure = restore.failure;
    s.restore_notice = backup::restore_notice(restore, s.paths.data_dir);

    // 4. Open and migrate.
    auto conn = db::init_db(s.paths.db_path);
    if (!conn) return std::unexpected("Failed to initialize database: " + conn.error().to_string());

    // 5.
    logging::info(kTarget, "Running in PRODUCTION mode");
    logging::info(kTarget, "Database initialized at " + logging::quoted(s.paths.db_path.string(), logging::kWhole));

    // 6. Shared state.
    s.state = std::make_shared<state::AppState>(std::move(*conn));

    // 7. Backup scheduler: state from its settings file, loop on the runtime.
    s.scheduler = std::make_shared<backup::scheduler::BackupScheduler>(s.paths.data_dir);
    backup::scheduler::BackupScheduler::start(s.scheduler, platform, rt,
                                              {s.paths.db_path, s.paths.images_dir, s.paths.logos_dir});

    // 8. Reminder scheduler.
    reminder_scheduler::start(s.state, platform, rt);

    return s;
}

}  // namespace app
