// What a start does before it opens anything: the data-folder lock, the place of
// the installed resources, and the text of the dialog that a failed start shows.

#include "backup/archive.hpp"
#include "backup/config.hpp"
#include "db/database.hpp"
#include "logging.hpp"
#include "platform/services/gtk_platform.hpp"
#include "platform/process/instance_lock.hpp"
#include "platform/process/startup_failure.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::InstanceLock;
using testing_support::TempDir;

extern char** environ;

namespace {
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
}  // namespace

TEST(InstanceLock, OneHolderAtATime) {
    TempDir t;
    const fs::path data = t / "deep" / "app.orvanta.Orvanta";
    {
        auto first = InstanceLock::acquire(data);
        ASSERT_TRUE(first) << first.error().message;
        EXPECT_TRUE(fs::is_directory(data));
        // A second open of the file is a second holder, as another process would be.
        auto second = InstanceLock::acquire(data);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().kind, InstanceLock::Error::Kind::Held);
        EXPECT_EQ(second.error().message, "Another Orvanta (process " + std::to_string(getpid()) +
                                              ") is using the data folder " + data.string());
    }
    EXPECT_TRUE(InstanceLock::acquire(data)) << "the lock goes with its holder";
}

TEST(InstanceLock, ProgramsStartedByTheHolderDoNotKeepIt) {
    TempDir t;
    std::optional<InstanceLock> lock;
    {
        auto l = InstanceLock::acquire(t.path());
        ASSERT_TRUE(l);
        lock = std::move(*l);
    }
    // A child that outlives the lock's holder (as the web view's processes may).
    pid_t child = 0;
    char sleep_cmd[] = "sleep", seconds[] = "30";
    char* args[] = {sleep_cmd, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, args, environ), 0);
    lock.reset();
    // The child drops its descriptors a moment after the spawn returns (the kernel
    // wakes the parent of a vfork before it closes them), so allow it that moment; a
    // descriptor handed on would keep the lock for the child's 30 s.
    auto again = InstanceLock::acquire(t.path());
    for (int i = 0; i < 200 && !again; ++i) {
        usleep(10'000);
        again = InstanceLock::acquire(t.path());
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(again) << (again ? "" : again.error().message);
}

TEST(InstanceLock, AFolderThatCannotBeMadeIsTheDataFolderFailure) {
    TempDir t;
    write_file(t / "file", "not a folder");
    auto r = InstanceLock::acquire(t / "file" / "app.orvanta.Orvanta");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, InstanceLock::Error::Kind::CreateFolder);
    EXPECT_TRUE(r.error().message.starts_with("Failed to create app data dir: ")) << r.error().message;
}

TEST(ResourceDir, BesideTheProgramInABuildTreeElseInTheSharedFolderOfItsPrefix) {
    TempDir t;
    write_file(t / "build" / "CHANGELOG.md", "# Changelog\n");
    EXPECT_EQ(platform::resource_dir_beside(t / "build" / "orvanta"), t / "build");
    EXPECT_EQ(platform::resource_dir_beside(t / "opt" / "bin" / "orvanta"), t / "opt" / "share" / "orvanta");
}

TEST(StartupFailure, ADatabaseFailureNamesTheFolderAndTheBackupsThatCanReplaceIt) {
    logging::set_enabled(false);
    TempDir t;
    const fs::path data = t / "data";
    const fs::path backups = t / "elsewhere";
    ASSERT_TRUE(backup::config::save_config(data, {true, backups.string(), 24, 7, std::nullopt}));
    ASSERT_TRUE(db::init_db(t / "good.db"));
    auto made = backup::perform_backup(t / "good.db", backups, t / "images", t / "logos");
    ASSERT_TRUE(made) << made.error().to_string();
    // Named like backups, but not one: no database inside, or no archive at all.
    write_file(backups / "orvanta_backup_20260101_000000.zip", "garbage");
    write_file(data / "backups" / "orvanta_backup_20260102_000000.zip", "in the default folder, not the set one");

    const std::string message = "Failed to initialize database: Database error: file is not a database";
    auto report = platform::startup_failure::for_database(message, data);
    EXPECT_EQ(report.backup_dir, backups);
    ASSERT_EQ(report.backups.size(), 1u);
    const std::string text = platform::startup_failure::details(report);
    EXPECT_TRUE(text.starts_with(message + "\n")) << text;
    EXPECT_NE(text.find(data.string()), std::string::npos) << text;
    EXPECT_NE(text.find(backups.string()), std::string::npos) << text;
    EXPECT_NE(text.find(fs::path(*made->backup_path).filename().string()), std::string::npos) << text;
    EXPECT_EQ(text.find("20260101"), std::string::npos) << text;

    // Without backups it says so; another failure carries its message alone.
    fs::remove_all(backups);
    auto none = platform::startup_failure::details(platform::startup_failure::for_database(message, data));
    EXPECT_NE(none.find("没有可恢复的备份"), std::string::npos) << none;
    EXPECT_NE(none.find("数据库文件没有被改动"), std::string::npos) << none;
    platform::startup_failure::Report other;
    other.message = "Another Orvanta is using the data folder /x";
    EXPECT_EQ(platform::startup_failure::details(other), other.message);

    // A restore that could not put the previous database back: the dialog never
    // says the file was not changed.
    fs::create_directories(data / ".restore_staging" / "previous");
    write_file(data / ".restore_staging" / "previous" / "orvanta.db", "the user's");
    write_file(data / "_pre_restore_safety.db", "the user's");
    auto replaced = platform::startup_failure::details(platform::startup_failure::for_database(message, data));
    EXPECT_EQ(replaced.find("没有被改动"), std::string::npos) << replaced;
    EXPECT_NE(replaced.find("数据库文件已被恢复的备份替换"), std::string::npos) << replaced;
    EXPECT_NE(replaced.find("_pre_restore_safety.db"), std::string::npos) << replaced;
}
