#include "backup/archive.hpp"
#include "backup/restore.hpp"
#include "helpers.hpp"
#include "logging.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace backup_test;
using testing_support::TempDir;
using Files = std::map<std::string, std::string>;

namespace {

// A data folder with a database, images and logos, and an archive of other content.
struct RestoreFixture {
    TempDir t;
    fs::path data = t / "data", db = data / "orvanta.db", images = data / "images", logos = data / "logos";
    fs::path marker = data / "pending_restore.json", safety = data / "_pre_restore_safety.db";
    std::string archive_db;  // bytes of a database whose action is "restored"

    RestoreFixture() {
        logging::set_enabled(false);
        fs::create_directories(data);
        make_db(t / "archived.db", "restored");
        archive_db = read_file(t / "archived.db");
        make_db(db, "current");
        write_file(images / "old.png", "old image");
        write_file(logos / "old-logo.png", "old logo");
    }
    void mark(const fs::path& archive) {
        auto r = backup::mark_pending_restore(data, archive.string());
        ASSERT_TRUE(r) << r.error().to_string();
    }
    void run() { backup::execute_pending_restore(data, db, images, logos); }
    void expect_untouched() {
        EXPECT_EQ(db_title(db), "current");
        EXPECT_EQ(tree(images), (Files{{"old.png", "old image"}}));
        EXPECT_EQ(tree(logos), (Files{{"old-logo.png", "old logo"}}));
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_FALSE(fs::exists(data / ".restore_staging"));
    }
};

}  // namespace

TEST(Restore, RoundTripOfABackupMadeByTheProgram) {
    RestoreFixture f;
    write_file(f.images / "sub" / "nested.png", "nested");
    auto backup = backup::perform_backup(f.db, f.t / "backups", f.images, f.logos);
    ASSERT_TRUE(backup) << backup.error().to_string();
    // Change everything after the backup, with stale journal files beside the database.
    ASSERT_TRUE(db::init_db(f.db)->execute("UPDATE actions SET title = 'changed'"));
    write_file(f.images / "new.png", "added later");
    fs::remove(f.logos / "old-logo.png");
    for (auto s : {"-journal", "-wal", "-shm"}) write_file(f.db.native() + s, "stale");

    f.mark(*backup->backup_path);
    f.run();
    EXPECT_EQ(db_title(f.db), "current");
    EXPECT_EQ(tree(f.images), (Files{{"old.png", "old image"}, {"sub/nested.png", "nested"}}));
    EXPECT_EQ(tree(f.logos), (Files{{"old-logo.png", "old logo"}}));
    for (auto s : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(f.db.native() + s)) << s;
    EXPECT_FALSE(fs::exists(f.marker));
    EXPECT_FALSE(fs::exists(f.safety));
    EXPECT_FALSE(fs::exists(f.data / ".restore_staging"));
}

TEST(Restore, RowsLeftInTheWriteAheadLogReachTheSafetyCopyAndNeverTheRestoredFile) {
    for (const bool archive_has_db : {false, true}) {
        SCOPED_TRACE(archive_has_db ? "the restore goes through" : "the restore stops after the safety copy");
        RestoreFixture f;
        // The program died with its last commit only in the write-ahead log.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto conn = db::init_db(f.db);
            bool ok = conn && conn->execute_batch("PRAGMA wal_autocheckpoint = 0") &&
                      conn->execute("UPDATE actions SET title = 'in the log'");
            ::_exit(ok ? 0 : 1);  // without closing: nothing writes the log into the file
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_GT(fs::file_size(f.db.native() + "-wal"), 0u);

        const fs::path archive = f.t / "a.zip";
        if (archive_has_db) make_zip(archive, {{"orvanta.db", f.archive_db}});
        else make_zip(archive, {{"images/a.png", "a"}});  // (changed after it was marked)
        write_file(f.marker, Json({{"backup_path", archive.string()}}).dump());
        f.run();
        for (auto s : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(f.db.native() + s)) << s;
        if (archive_has_db) {
            EXPECT_EQ(db_title(f.db), "restored");
            EXPECT_FALSE(fs::exists(f.safety));
        } else {
            EXPECT_EQ(db_title(f.safety), "in the log");
            EXPECT_EQ(db_title(f.db), "in the log");
        }
    }
}

TEST(Restore, EntriesLandInTheirFoldersAndUnsafeNamesNowhere) {
    RestoreFixture f;
    const fs::path archive = f.t / "a.zip";
    make_zip(archive, {{"orvanta.db", f.archive_db},
                       {"images/deep/er/a.png", "a"},
                       {"logos/l.png", "l"},
                       {"images/empty/", ""},
                       {"images/../escaped.png", "x"},
                       {"images//rooted.png", "x"},
                       {"logos/a/../../escaped.png", "x"},
                       {"images/", "x"},
                       {"other/ignored.png", "x"},
                       {"images/link.png", "/etc/passwd", "symlink"}});
    f.mark(archive);
    f.run();
    EXPECT_EQ(db_title(f.db), "restored");
    EXPECT_EQ(tree(f.images), (Files{{"deep/er/a.png", "a"}}));
    EXPECT_FALSE(fs::exists(f.images / "empty"));
    EXPECT_EQ(tree(f.logos), (Files{{"l.png", "l"}}));
    EXPECT_FALSE(fs::exists(f.data / "escaped.png"));
    EXPECT_FALSE(fs::exists(f.t / "escaped.png"));
    EXPECT_FALSE(fs::exists("/rooted.png"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.images / "link.png")));
    EXPECT_FALSE(fs::exists(f.safety));
}

TEST(Restore, ArchiveWithoutFoldersEmptiesThemAndFirstStartNeedsNoSafetyCopy) {
    RestoreFixture f;
    fs::remove(f.db);
    const fs::path archive = f.t / "a.zip";
    make_zip(archive, {{"orvanta.db", f.archive_db}});
    f.mark(archive);
    f.run();
    EXPECT_EQ(db_title(f.db), "restored");
    EXPECT_TRUE(fs::is_directory(f.images));
    EXPECT_TRUE(fs::is_directory(f.logos));
    EXPECT_TRUE(tree(f.images).empty());
    EXPECT_TRUE(tree(f.logos).empty());
    EXPECT_FALSE(fs::exists(f.marker));
}

TEST(Restore, FailuresLeaveEverythingAsItWas) {
    RestoreFixture f;
    std::string big(5000, 'b');
    struct Case {
        std::string what;
        std::vector<ZipSpec> entries;
        std::uint64_t cap = 0xFFFFFFFFull;
    } cases[] = {
        {"no database entry", {{"images/a.png", "a"}}},
        {"garbage database", {{"orvanta.db", std::string(8192, 'g')}, {"images/a.png", "a"}}},
        {"empty database", {{"orvanta.db", ""}, {"images/a.png", "a"}}},
        {"entry over the cap", {{"orvanta.db", f.archive_db}, {"images/a.png", "a"}, {"images/big.png", big}}, 4096},
        {"database over the cap", {{"orvanta.db", f.archive_db}}, 100},
    };
    std::vector<std::pair<fs::path, std::vector<ZipSpec>>> archives;
    for (size_t i = 0; i < std::size(cases); ++i)
        archives.push_back({f.t / ("case" + std::to_string(i) + ".zip"), cases[i].entries});
    make_zips(archives);
    write_file(f.t / "not-a-zip.zip", "PK but nothing more");
    archives.push_back({f.t / "not-a-zip.zip", {}});
    for (size_t i = 0; i < archives.size(); ++i) {
        SCOPED_TRACE(i < std::size(cases) ? cases[i].what : "not a zip");
        write_file(f.marker, Json({{"backup_path", archives[i].first.string()}}).dump());
        backup::RestoreLimits limits;
        limits.max_entry_bytes = i < std::size(cases) ? cases[i].cap : 0;
        backup::execute_pending_restore(f.data, f.db, f.images, f.logos, limits);
        f.expect_untouched();
        EXPECT_TRUE(fs::exists(f.safety));  // the safety copy stays after a failure
        EXPECT_EQ(db_title(f.safety), "current");
    }
}

TEST(Restore, CorruptImageHalfWayKeepsTheOldImages) {
    RestoreFixture f;
    const fs::path archive = f.t / "a.zip";
    std::string payload(20000, 'p');
    make_zip(archive, {{"orvanta.db", f.archive_db}, {"images/first.png", "ok"}, {"images/bad.png", payload, "store"},
                       {"images/last.png", "ok"}});
    // Damage the stored bytes of bad.png: its checksum no longer matches.
    std::string bytes = read_file(archive);
    auto at = bytes.find(payload);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 10000] = 'X';
    write_file(archive, bytes);
    f.mark(archive);
    f.run();
    f.expect_untouched();
}

TEST(Restore, MarkerProblemsStopWithoutChanges) {
    RestoreFixture f;
    for (std::string marker : {"not json", "[\"x\"]", "{\"backup_path\": 5}", "{\"requested_at\": \"x\"}",
                               "{\"backup_path\": \"/nonexistent/orvanta_backup.zip\"}"}) {
        write_file(f.marker, marker);
        f.run();
        f.expect_untouched();
        EXPECT_FALSE(fs::exists(f.safety)) << marker;
    }
    // Without a marker nothing happens at all.
    f.run();
    f.expect_untouched();
}

TEST(MarkPendingRestore, WritesTheMarkerAndRefusesArchivesWithoutDatabase) {
    RestoreFixture f;
    make_zips({{f.t / "no-db.zip", {{"images/a.png", "a"}}}, {f.t / "one.zip", {{"orvanta.db", "1"}}},
               {f.t / "two.zip", {{"orvanta.db", "2"}}}});
    auto refused = backup::mark_pending_restore(f.data, (f.t / "no-db.zip").string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Invalid input: Backup file does not contain a valid database");
    EXPECT_FALSE(fs::exists(f.marker));

    auto ok = backup::mark_pending_restore(f.data, (f.t / "one.zip").string());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->to_json().dump(),
              R"({"success":true,"message":"Restore marked as pending. Restart the app to complete the restore."})");
    ASSERT_TRUE(backup::mark_pending_restore(f.data, (f.t / "two.zip").string()));
    std::string text = read_file(f.marker);
    const std::string head = "{\n  \"backup_path\": \"" + (f.t / "two.zip").string() + "\",\n  \"requested_at\": \"";
    EXPECT_TRUE(text.starts_with(head)) << text;
    EXPECT_TRUE(text.ends_with("+00:00\"\n}")) << text;
    EXPECT_EQ(backup::pending_restore_archive(f.data), f.t / "two.zip");
}

TEST(Restore, FoldersParkedByAnInterruptedRestoreArePutBack) {
    RestoreFixture f;
    // A start that died mid-swap: the old images were parked and the new ones never arrived.
    fs::create_directories(f.data / ".restore_staging" / "previous");
    fs::rename(f.images, f.data / ".restore_staging" / "previous" / "images");
    const fs::path archive = f.t / "a.zip";
    make_zip(archive, {{"orvanta.db", "garbage"}, {"images/new.png", "n"}});
    write_file(f.marker, Json({{"backup_path", archive.string()}}).dump());
    f.run();
    f.expect_untouched();
}

TEST(Restore, ASwapKilledAtAnyStepLosesNothingWhenTheArchiveIsGoneAfterwards) {
    // Steps: database aside, database in, images aside, images in, logos aside, logos in, done;
    // without an images folder there is nothing to put aside for it, and the restored
    // images that fill the empty place must leave it again when the swap is undone.
    for (const bool had_images : {true, false})
    for (int step = 0; step <= (had_images ? 6 : 5); ++step) {
        SCOPED_TRACE(std::string(had_images ? "" : "no images folder, ") + "killed before step " + std::to_string(step));
        RestoreFixture f;
        if (!had_images) fs::remove_all(f.images);
        const fs::path archive = f.t / "a.zip";
        make_zip(archive, {{"orvanta.db", f.archive_db}, {"images/new.png", "new image"}, {"logos/new-logo.png", "new logo"}});
        f.mark(archive);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            backup::RestoreLimits limits;
            limits.on_swap_step = [step](int at) {
                if (at == step) ::_exit(9);
            };
            backup::execute_pending_restore(f.data, f.db, f.images, f.logos, limits);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the swap did not reach the step";
        fs::remove(archive);

        f.run();  // the next start
        if (step < (had_images ? 6 : 5)) {
            EXPECT_EQ(db_title(f.db), "current");
            if (had_images) EXPECT_EQ(tree(f.images), (Files{{"old.png", "old image"}}));
            else EXPECT_FALSE(fs::exists(f.images));
            EXPECT_EQ(tree(f.logos), (Files{{"old-logo.png", "old logo"}}));
            EXPECT_FALSE(fs::exists(f.marker));
            EXPECT_FALSE(fs::exists(f.data / ".restore_staging"));
        } else {
            // Every file had been moved into place: the restore stands.
            EXPECT_EQ(db_title(f.db), "restored");
            EXPECT_EQ(tree(f.images), (Files{{"new.png", "new image"}}));
            EXPECT_EQ(tree(f.logos), (Files{{"new-logo.png", "new logo"}}));
            EXPECT_FALSE(fs::exists(f.marker));
            EXPECT_FALSE(fs::exists(f.data / ".restore_staging"));
        }
        // A later restore works on what is there and keeps nothing parked.
        const fs::path again = f.t / "b.zip";
        make_zip(again, {{"orvanta.db", f.archive_db}});
        f.mark(again);
        f.run();
        EXPECT_EQ(db_title(f.db), "restored");
        EXPECT_FALSE(fs::exists(f.data / ".restore_staging"));
    }
}

TEST(Restore, ParkedFilesThatCannotGoBackKeepTheStagingFolder) {
    RestoreFixture f;
    // The old database is parked, and both its place and the staging place are taken.
    const fs::path staging = f.data / ".restore_staging";
    fs::create_directories(staging / "previous");
    fs::rename(f.db, staging / "previous" / "orvanta.db");
    make_db(f.db, "empty");
    make_db(staging / "orvanta.db", "another");
    const fs::path archive = f.t / "a.zip";
    make_zip(archive, {{"orvanta.db", f.archive_db}});
    f.mark(archive);
    f.run();
    EXPECT_EQ(db_title(staging / "previous" / "orvanta.db"), "current");
    EXPECT_EQ(db_title(f.db), "empty");
    EXPECT_TRUE(fs::exists(f.marker));
}
