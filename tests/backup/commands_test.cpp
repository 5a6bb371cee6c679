/*
 * These tests call the backup commands the way the front end would, with a fake platform in place
 * of the real one and a scheduler that holds the configuration. A command finds the data folder
 * through the platform and the target folder, limit and last backup time through the scheduler.
 * The tests then check the files on disk, the stored configuration and what the fake platform
 * recorded. Failures are checked by their text and by what they leave unchanged.
 */
#include "backup/restore.hpp"
#include "commands/backup.hpp"
#include "commands/dispatcher.hpp"
#include "helpers.hpp"
#include "logging.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace backup_test;
using backup::BackupConfig;
using testing_support::FakePlatform;
using testing_support::TempDir;
namespace cb = commands::backup;

namespace {
// Member order matters: the data path is built from the temporary folder, and the platform from
// the data path. The scheduler is a pointer so that it can be created last, once the folder and
// its files exist.
struct CommandFixture {
    TempDir t;
    fs::path data = t / "data";
    FakePlatform platform{data};
    std::unique_ptr<backup::scheduler::BackupScheduler> scheduler;
    CommandFixture() {
        logging::set_enabled(false);
        fs::create_directories(data);
        make_db(data / "orvanta.db", "x");
        write_file(data / "images" / "a.png", "a");
        write_file(data / "logos" / "b.png", "b");
        scheduler = std::make_unique<backup::scheduler::BackupScheduler>(data);
    }
};
}  // namespace

TEST(BackupCommands, BackupNowUsesTheDefaultFolderRecordsTheTimeAndPrunes) {
    CommandFixture f;
    // No backup folder exists at this point, and listing must give an empty list rather than an
    // error.
    auto empty = cb::list_all_backups(f.platform, *f.scheduler);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    auto r = cb::create_backup_now(f.platform, *f.scheduler);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(fs::path(*r->backup_path).parent_path(), f.data / "backups");
    // One file from images and one from logos; the database is not counted.
    EXPECT_EQ(r->image_count, 2u);
    auto cfg = cb::get_backup_config(*f.scheduler);
    ASSERT_TRUE(cfg->last_backup_at);
    EXPECT_TRUE(backup::clock::parse_rfc3339(*cfg->last_backup_at));
    EXPECT_TRUE(f.platform.events().empty());  // no event for a backup on demand

    // With a folder set and maxBackups 1, the older archives there are pruned.
    fs::path other = f.t / "elsewhere";
    make_zips({{other / "orvanta_backup_20200101_000000.zip", {{"orvanta.db", "x"}}},
               {other / "orvanta_backup_20200102_000000.zip", {{"orvanta.db", "x"}}}});
    // Pruning works although enabled is false, so that switch does not affect a backup made on
    // demand. The object also leaves out lastBackupAt, which is allowed in this form.
    ASSERT_TRUE(cb::set_backup_config(*f.scheduler, Json({{"enabled", false}, {"backupDir", other.string()},
                                                          {"intervalHours", 24}, {"maxBackups", 1}})));
    auto second = cb::create_backup_now(f.platform, *f.scheduler);
    ASSERT_TRUE(second) << second.error().to_string();
    auto listed = cb::list_all_backups(f.platform, *f.scheduler);
    ASSERT_TRUE(listed);
    // Of the three archives in the chosen folder only the new one survives the limit of 1. The
    // archive made earlier in the default folder is not listed, because the list follows the
    // configured folder.
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].path, *second->backup_path);
}

TEST(BackupCommands, BackupNowFailsWhenTheTimeCannotBeRecorded) {
    CommandFixture f;
    // A directory in place of the configuration file makes writing fail, whatever the user's
    // permissions are.
    fs::create_directory(f.data / "backup_config.json");
    auto r = cb::create_backup_now(f.platform, *f.scheduler);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with("Failed to write backup config: ")) << r.error().to_string();
    // The time must not be kept in memory when it could not be written, or the running program and
    // the file would disagree. The archive itself was finished before that step and stays in the
    // folder.
    EXPECT_FALSE(f.scheduler->get_config().last_backup_at);
    EXPECT_EQ(std::distance(fs::directory_iterator(f.data / "backups"), fs::directory_iterator()), 1);
}

TEST(BackupCommands, SetConfigReadsTheRecordStrictly) {
    CommandFixture f;
    BackupConfig stored{true, "/tmp", 2, 3, "2020-01-01T00:00:00+00:00"};
    // The array form takes the values in field order and needs all five.
    ASSERT_TRUE(cb::set_backup_config(*f.scheduler, Json::array({true, "/tmp", 2, 3, "2020-01-01T00:00:00+00:00"})));
    EXPECT_EQ(*cb::get_backup_config(*f.scheduler), stored);
    // Three faults: an array without its last value, an object without maxBackups, and a negative
    // interval.
    for (const Json& bad : {Json::array({true, "/tmp", 2, 3}), Json({{"enabled", true}, {"intervalHours", 1}}),
                            Json({{"enabled", true}, {"intervalHours", -1}, {"maxBackups", 1}})}) {
        auto r = cb::set_backup_config(*f.scheduler, bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().to_string().starts_with("invalid args `config` for command `set_backup_config`: "))
            << r.error().to_string();
    }
    // A refused record must leave the earlier configuration as it was.
    EXPECT_EQ(*cb::get_backup_config(*f.scheduler), stored);
    EXPECT_EQ(cb::get_backup_config(*f.scheduler)->to_json().dump(),
              R"({"enabled":true,"backupDir":"/tmp","intervalHours":2,"maxBackups":3,"lastBackupAt":"2020-01-01T00:00:00+00:00"})");
}

// The path is resolved before its name is checked. A link with a proper backup name that points to
// notes.zip is therefore refused, and a missing file fails at resolving, before its name matters.
TEST(BackupCommands, DeleteChecksTheResolvedName) {
    CommandFixture f;
    make_zips({{f.t / "orvanta_backup_20200101_000000.zip", {{"orvanta.db", "x"}}}, {f.t / "notes.zip", {{"a", "x"}}}});
    fs::create_symlink(f.t / "notes.zip", f.t / "orvanta_backup_20200102_000000.zip");
    struct Case {
        fs::path path;
        std::string error;  // prefix; empty = succeeds
    } cases[] = {
        {f.t / "missing.zip", "Failed to resolve backup path: "},
        {f.t / "notes.zip", "Invalid input: Not a valid backup file"},
        {f.t / "orvanta_backup_20200102_000000.zip", "Invalid input: Not a valid backup file"},
        {f.t / "orvanta_backup_20200101_000000.zip", ""},
    };
    for (const auto& c : cases) {
        auto r = cb::delete_backup(c.path.string());
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().to_string();
            // Only the real archive gets this far, and it must be gone afterwards.
            EXPECT_FALSE(fs::exists(c.path));
        } else {
            ASSERT_FALSE(r) << c.path;
            EXPECT_TRUE(r.error().to_string().starts_with(c.error)) << r.error().to_string();
        }
    }
    // The target of the link has to survive the refused call.
    EXPECT_TRUE(fs::exists(f.t / "notes.zip"));
}

TEST(BackupCommands, RevealPickAndCloudFolders) {
    CommandFixture f;
    auto missing = cb::reveal_backup_in_folder(f.platform, (f.t / "nope.zip").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "Not found: Backup file not found");
    // Any existing file can be shown, not just an archive; the database serves as the example.
    ASSERT_TRUE(cb::reveal_backup_in_folder(f.platform, (f.data / "orvanta.db").string()));
    // Exactly one entry proves that the call for the missing file failed before it reached the
    // platform.
    EXPECT_EQ(f.platform.revealed(), std::vector<fs::path>{f.data / "orvanta.db"});

    // Nothing has been picked yet, which stands for a closed dialog. That is a success without a
    // value, not an error.
    auto cancelled = cb::select_backup_directory(f.platform);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, std::nullopt);
    f.platform.set_picked(f.t / "chosen");
    EXPECT_EQ(*cb::select_backup_directory(f.platform), (f.t / "chosen").string());
    // Two titles, because the cancelled call opened the picker as well.
    EXPECT_EQ(f.platform.picker_titles(), (std::vector<std::string>{"Select Backup Directory", "Select Backup Directory"}));
    EXPECT_EQ(cb::get_backup_config(*f.scheduler)->backup_dir, std::nullopt);  // picking stores nothing
}

TEST(BackupCommands, RestoreRequestWritesOnlyTheMarker) {
    CommandFixture f;
    auto backup = cb::create_backup_now(f.platform, *f.scheduler);
    ASSERT_TRUE(backup);
    // Only the platform is set, which is all this command needs here.
    commands::Context ctx;
    ctx.platform = &f.platform;
    auto r = cb::restore_from_backup(ctx, *backup->backup_path);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_FALSE(r->restarting);  // nothing here restarts the program
    // The request is read back from the data folder, so it does not depend on anything kept in
    // memory.
    EXPECT_EQ(backup::pending_restore_archive(f.data), fs::path(*backup->backup_path));
    EXPECT_EQ(db_title(f.data / "orvanta.db"), "x");
    // Built without a data folder, this platform makes the command fail, since there is no place
    // to write the request.
    FakePlatform no_folder;
    ctx.platform = &no_folder;
    auto err = cb::restore_from_backup(ctx, *backup->backup_path);
    ASSERT_FALSE(err);
    EXPECT_TRUE(err.error().to_string().starts_with("Failed to get app data dir: "));
}
