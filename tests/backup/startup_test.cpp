#include "app.hpp"
#include "backup/archive.hpp"
#include "backup/restore.hpp"
#include "backup/scheduler.hpp"
#include "helpers.hpp"
#include "logging.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace backup_test;
using testing_support::FakePlatform;
using testing_support::TempDir;

// The start-up hook carries out a pending restore before it opens the
// database, loads the backup settings and starts the reminder passes.
TEST(StartUp, PendingRestoreRunsBeforeTheDatabaseOpens) {
    logging::set_enabled(false);
    TempDir t;
    fs::path data = t / "data";
    fs::create_directories(data);
    make_db(data / "orvanta.db", "backed up");
    write_file(data / "images" / "kept.png", "k");
    auto archive = backup::perform_backup(data / "orvanta.db", t / "backups", data / "images", data / "logos");
    ASSERT_TRUE(archive) << archive.error().to_string();
    ASSERT_TRUE(db::init_db(data / "orvanta.db")->execute("UPDATE actions SET title = 'later'"));
    fs::remove_all(data / "images");
    ASSERT_TRUE(backup::mark_pending_restore(data, *archive->backup_path));
    ASSERT_TRUE(backup::config::save_config(data, {true, "/somewhere", 5, 2, std::nullopt}));
    ASSERT_TRUE(db::init_db(data / "orvanta.db")
                    ->execute("INSERT INTO reminders (action_id, remind_at) VALUES (1, '2000-01-01 00:00:00')"));

    FakePlatform platform(data);
    {
        runtime::Runtime rt(2);
        auto services = app::setup(platform, rt);
        ASSERT_TRUE(services) << services.error();
        EXPECT_EQ(read_file(data / "images" / "kept.png"), "k");
        ASSERT_TRUE(services->scheduler);
        EXPECT_EQ(services->scheduler->get_config().interval_hours, 5u);
        {
            auto g = services->state->lock();
            auto title = db::sqlite::query_scalar<std::string>(g->conn(), "SELECT title FROM actions WHERE id = 1");
            EXPECT_EQ(title.value_or(""), "backed up");
        }
        // The reminder was added after the backup: the restored file does not hold it,
        // so the first pass (made at once) fires nothing.
        EXPECT_FALSE(platform.wait_for_event("reminder-triggered", 1, std::chrono::milliseconds(200)));
    }
    EXPECT_FALSE(fs::exists(data / "pending_restore.json"));
}

TEST(PerformBackup, EntryOverFourGiBFailsBeforeWriting) {
    logging::set_enabled(false);
    TempDir t;
    make_db(t / "orvanta.db", "x");
    fs::create_directories(t / "images");
    {
        std::ofstream(t / "images" / "huge.bin").put('x');
    }
    fs::resize_file(t / "images" / "huge.bin", 0x100000000ull);  // sparse
    auto r = backup::perform_backup(t / "orvanta.db", t / "b", t / "images", t / "logos");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with("Failed to write file to ZIP: ")) << r.error().to_string();
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "b"), fs::directory_iterator()), 0);
}

TEST(PerformBackup, ArchiveGetsTheUsualFilePermissions) {
    logging::set_enabled(false);
    TempDir t;
    make_db(t / "orvanta.db", "x");
    mode_t old = umask(022);
    auto r = backup::perform_backup(t / "orvanta.db", t / "b", t / "images", t / "logos");
    umask(old);
    ASSERT_TRUE(r);
    struct stat st {};
    ASSERT_EQ(stat(r->backup_path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
