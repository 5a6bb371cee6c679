#pragma once
// The native half of the start-up hook: data folder, pending restore, database,
// shared state and the background work. The shell calls it once on the main
// thread before any command is served, then builds the tray.

#include "backup/restore.hpp"
#include "ports.hpp"
#include "runtime.hpp"
#include "state.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace backup::scheduler {
class BackupScheduler;
}

namespace app {

struct Paths {
    std::filesystem::path data_dir;
    std::filesystem::path db_path;
    std::filesystem::path images_dir;
    std::filesystem::path logos_dir;
};

// What the hook registers for the rest of the run.
struct Services {
    Paths paths;
    std::shared_ptr<state::AppState> state;
    std::shared_ptr<backup::scheduler::BackupScheduler> scheduler;
    // Set when this start was to carry out a restore and did not: why (the
    // start went on with the database that was there before).
    std::optional<std::string> restore_failure;
    // Set when this start carried out a restore: what the window says of it.
    std::optional<backup::RestoreNotice> restore_notice;
};

// Runs the hook's steps up to (not including) the tray. A failure is the stop
// message ("Failed to get app data dir: ...", "Failed to create app data dir: ...",
// "Failed to initialize database: ...").
std::expected<Services, std::string> setup(ports::Platform& platform, runtime::Runtime& rt);

}  // namespace app
