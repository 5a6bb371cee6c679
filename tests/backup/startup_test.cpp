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

#include <atomic>
#include <thread>

using namespace backup_test;
using testing_support::FakePlatform;
using testing_support::TempDir;

namespace {
// "data" in `t`, holding a database whose one action has this title.
fs::path data_folder(const TempDir& t, const std::string& title) {
    logging::set_enabled(false);
    fs::path data = t / "data";
    fs::create_directories(data);
    make_db(data / "orvanta.db", title);
    return data;
}
}  // namespace

// The start-up hook carries out a pending restore before it opens the
// database, loads the backup settings and starts the reminder passes.
TEST(StartUp, PendingRestoreRunsBeforeTheDatabaseOpens) {
    TempDir t;
    const fs::path data = data_folder(t, "backed up");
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

// A marker written by a build that did not check the archive names another
// program's SQLite file: the start goes on with the user's own data and says
// why the restore did not happen.
TEST(StartUp, ARestoreThatCannotBeDoneLeavesTheUserDataAndSaysWhy) {
    TempDir t;
    const fs::path data = data_folder(t, "mine");
    {
        auto other = db::sqlite::Connection::open(t / "other.db");
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->execute_batch("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"));
    }
    make_zip(t / "other.zip", {{"orvanta.db", read_file(t / "other.db")}});
    write_file(data / "pending_restore.json", Json({{"backup_path", (t / "other.zip").string()}}).dump());

    FakePlatform platform(data);
    runtime::Runtime rt(2);
    auto services = app::setup(platform, rt);
    ASSERT_TRUE(services) << services.error();
    ASSERT_TRUE(services->restore_failure);
    EXPECT_NE(services->restore_failure->find("it is not an Orvanta database"), std::string::npos)
        << *services->restore_failure;
    auto g = services->state->lock();
    ASSERT_TRUE(g);
    EXPECT_EQ(db::sqlite::query_scalar<std::string>(g->conn(), "SELECT title FROM actions").value_or(""), "mine");
    EXPECT_FALSE(fs::exists(data / "pending_restore.json"));
    EXPECT_EQ(db_title(data / "_pre_restore_safety.db"), "mine");
}

// The end of the program: with the background work stopped, closing the state
// writes the log into the file, so that orvanta.db copied alone holds every row
// that was committed, and no -wal is left. Writers that come later are refused.
TEST(StartUp, ClosingTheStateLeavesTheDatabaseFileCompleteOnItsOwn) {
    logging::set_enabled(false);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir t;
        fs::path data = t / "data";
        fs::create_directories(data);
        FakePlatform platform(data);
        auto rt = std::make_unique<runtime::Runtime>(4);
        auto services = app::setup(platform, *rt);
        ASSERT_TRUE(services) << services.error();
        // Writers on the runtime and on threads of their own, until they are refused.
        std::atomic<int> committed{0};
        std::atomic<bool> refused{false};
        auto write = [&, state = services->state] {
            for (;;) {
                auto g = state->lock();
                if (!g) {
                    EXPECT_EQ(g.error().to_string(), "Lock error: the database is closed");
                    refused = true;
                    return;
                }
                if (!g->conn().execute("INSERT INTO actions (title) VALUES ('row')")) return;
                ++committed;
            }
        };
        // Bounded writers on the runtime, which its end joins.
        for (int i = 0; i < 4; ++i)
            rt->spawn([&committed, state = services->state] {
                for (int n = 0; n < 100; ++n) {
                    auto g = state->lock();
                    if (g && g->conn().execute("INSERT INTO actions (title) VALUES ('task')")) ++committed;
                }
            });
        std::vector<std::thread> writers;
        for (int i = 0; i < 3; ++i) writers.emplace_back(write);
        while (committed < 200) std::this_thread::yield();
        ASSERT_TRUE(fs::exists(data / "orvanta.db-wal"));
        rt->shutdown();  // the schedulers' timers and the runtime's tasks end first
        auto closed = services->state->close();
        ASSERT_TRUE(closed) << closed.error().to_string();
        for (auto& w : writers) w.join();
        EXPECT_TRUE(refused);
        EXPECT_FALSE(fs::exists(data / "orvanta.db-wal"));
        EXPECT_FALSE(fs::exists(data / "orvanta.db-shm"));
        fs::create_directories(t / "alone");
        fs::copy_file(data / "orvanta.db", t / "alone" / "orvanta.db");
        auto copy = db::sqlite::Connection::open(t / "alone" / "orvanta.db");
        ASSERT_TRUE(copy);
        EXPECT_EQ(db::sqlite::query_scalar<std::int64_t>(*copy, "SELECT COUNT(*) FROM actions").value_or(-1),
                  committed.load());
        EXPECT_TRUE(services->state->close());  // a second close does nothing
    }
}

// The end of the program while a command holds the database with a statement
// that would never finish (a trigger another program left in the file): the
// close waits until its deadline, interrupts that statement, and closes within
// its grace; the file alone then holds every row committed before. The runtime's
// end runs every call spawned before it, and drops (answering them, as what they
// own is released) those that could not start by its deadline.
TEST(StartUp, TheEndFinishesWithinItsCapWhateverHoldsTheDatabase) {
    logging::set_enabled(false);
    TempDir t;
    const fs::path data = t / "data";
    fs::create_directories(data);
    FakePlatform platform(data);
    auto rt = std::make_unique<runtime::Runtime>(2);
    auto services = app::setup(platform, *rt);
    ASSERT_TRUE(services) << services.error();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(services->state->lock()->conn().execute("INSERT INTO actions (title) VALUES ('kept')"));
    {
        auto other = db::sqlite::Connection::open(data / "orvanta.db");
        ASSERT_TRUE(other->execute_batch(
            "CREATE TRIGGER spin AFTER INSERT ON actions BEGIN SELECT count(*) FROM (WITH RECURSIVE c(x) AS "
            "(SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c); END"));
    }
    std::atomic<bool> holding{false};
    std::thread command([&, state = services->state] {
        const state::TaskName name("create_action");
        auto g = state->lock();
        ASSERT_TRUE(g);
        holding = true;
        auto r = g->conn().execute("INSERT INTO actions (title) VALUES ('spinning')");
        EXPECT_FALSE(r);  // interrupted
    });
    while (!holding) std::this_thread::yield();

    // Calls spawned before the end: the first three run; the one queued behind two
    // tasks that outlive the deadline is dropped, which its owner sees. They run on a
    // runtime of their own: a scheduler of the program's may sit on one of its workers,
    // waiting for the database the command holds.
    runtime::Runtime workers(2);
    std::atomic<int> ran{0};
    auto dropped = std::make_shared<int>(0);
    std::weak_ptr<int> seen_dropped = dropped;
    std::atomic<bool> release{false};
    workers.spawn([&] { ++ran; });
    workers.spawn([&] {
        ++ran;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    workers.spawn([&] {
        ++ran;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    workers.spawn([&ran, dropped = std::move(dropped)] { ++ran; });
    for (int i = 0; i < 2000 && ran.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ran.load(), 3);
    EXPECT_FALSE(workers.drain(std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
    EXPECT_EQ(ran.load(), 3);
    release = true;  // a worker is free again: the dropped task goes without running
    for (int i = 0; i < 400 && !seen_dropped.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(seen_dropped.expired());
    EXPECT_EQ(ran.load(), 3);
    workers.shutdown();

    const auto started = std::chrono::steady_clock::now();
    auto closed = services->state->close(started + std::chrono::milliseconds(300), std::chrono::milliseconds(2000));
    const auto took = std::chrono::steady_clock::now() - started;
    command.join();
    // As the program does: its own workers are stopped once the database is closed.
    rt->shutdown();
    EXPECT_TRUE(closed) << closed.error().to_string();
    EXPECT_LT(took, std::chrono::milliseconds(2600));
    EXPECT_FALSE(services->state->lock());
    EXPECT_FALSE(fs::exists(data / "orvanta.db-wal"));
    fs::create_directories(t / "alone");
    fs::copy_file(data / "orvanta.db", t / "alone" / "orvanta.db");
    auto copy = db::sqlite::Connection::open(t / "alone" / "orvanta.db");
    EXPECT_EQ(db::sqlite::query_scalar<std::int64_t>(*copy, "SELECT COUNT(*) FROM actions WHERE title = 'kept'").value_or(-1), 5);
    EXPECT_EQ(db::sqlite::query_scalar<std::int64_t>(*copy, "SELECT COUNT(*) FROM actions WHERE title = 'spinning'").value_or(-1), 0);
}
