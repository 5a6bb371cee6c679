#include "backup/archive.hpp"
#include "backup/restore.hpp"
#include "backup/zip_reader.hpp"
#include "db/schema.hpp"
#include "helpers.hpp"
#include "logging.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace backup_test;
using testing_support::TempDir;
using Files = std::map<std::string, std::string>;

namespace {

std::vector<std::string> scratch_folders(const fs::path& data) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename().native().starts_with(".restore")) out.push_back(e.path().filename());
    return out;
}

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
    // The user's files after a swap was undone (the images folder may have been missing).
    void expect_put_back(bool had_images) {
        EXPECT_EQ(db_title(db), "current");
        if (had_images) EXPECT_EQ(tree(images), (Files{{"old.png", "old image"}}));
        else EXPECT_FALSE(fs::exists(images));
        EXPECT_EQ(tree(logos), (Files{{"old-logo.png", "old logo"}}));
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_FALSE(fs::exists(data / ".restore_staging"));
    }
    // The next start opens the database and finds this action in it.
    void expect_next_start_opens(const std::string& title) {
        auto next = db::init_db(db);
        ASSERT_TRUE(next) << next.error().to_string();
        EXPECT_EQ(db::sqlite::query_scalar<std::string>(*next, "SELECT title FROM actions").value_or(""), title);
    }
    // An archive whose database is refused, for `because`, when the restore is
    // asked for (no marker is written, no scratch folder stays) and again at the
    // start when a marker of an older build, written without the check, names
    // it (everything stays as it was). The start's report.
    backup::RestoreReport expect_refused(const fs::path& archive, const std::string& because) {
        auto refused = backup::mark_pending_restore(data, archive.string());
        EXPECT_FALSE(refused);
        const std::string text = refused ? std::string() : refused.error().to_string();
        EXPECT_TRUE(text.starts_with("Invalid input: Backup file does not contain a valid database: ")) << text;
        EXPECT_NE(text.find(because), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_EQ(scratch_folders(data), std::vector<std::string>{});

        write_file(marker, Json({{"backup_path", archive.string()}}).dump());
        auto report = backup::execute_pending_restore(data, db, images, logos);
        expect_untouched();
        EXPECT_TRUE(report.failure);
        EXPECT_FALSE(report.restored);
        if (report.failure) EXPECT_NE(report.failure->find(because), std::string::npos) << *report.failure;
        return report;
    }
};

// A database that the check refuses: what it is, what the refusal must name, its bytes.
struct RefusedCase {
    std::string what, because;
    std::string bytes;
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
    EXPECT_FALSE(fs::exists(f.data / ".restore_staging"));
    // The database as it was just before the restore stays beside it.
    EXPECT_EQ(db_title(f.safety), "changed");
    // The next start opens the restored data.
    f.expect_next_start_opens("current");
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
            EXPECT_EQ(db_title(f.safety), "in the log");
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
    EXPECT_EQ(db_title(f.safety), "current");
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
    make_zips({{f.t / "no-db.zip", {{"images/a.png", "a"}}}, {f.t / "one.zip", {{"orvanta.db", f.archive_db}}},
               {f.t / "two.zip", {{"orvanta.db", f.archive_db}}}});
    auto refused = backup::mark_pending_restore(f.data, (f.t / "no-db.zip").string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Invalid input: Backup file does not contain a valid database");
    EXPECT_FALSE(fs::exists(f.marker));

    auto ok = backup::mark_pending_restore(f.data, (f.t / "one.zip").string());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->to_json().dump(),
              R"({"success":true,"message":"Restore marked as pending. Restart the app to complete the restore.","restarting":false})");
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
            f.expect_put_back(had_images);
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

namespace {

// The bytes of a database file made by `build` on a fresh file (closed before reading).
template <class Build>
std::string database_bytes(const fs::path& scratch, Build build) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    {
        auto conn = db::sqlite::Connection::open(scratch / "made.db");
        EXPECT_TRUE(conn) << conn.error().to_string();
        if (conn) build(*conn);
    }
    EXPECT_FALSE(fs::exists(scratch / "made.db-wal"));
    return read_file(scratch / "made.db");
}

void exec(db::sqlite::Connection& c, std::string_view sql) {
    auto r = c.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
}

// One of ours, brought to the current schema, with one action.
void ours(db::sqlite::Connection& c) {
    for (int n = 1; n <= db::SCHEMA_VERSION; ++n) ASSERT_TRUE(db::run_step(c, n));
    exec(c, "INSERT OR REPLACE INTO settings (key, value) VALUES ('schema_version', '15')");
    exec(c, "INSERT INTO actions (title) VALUES ('restored')");
}

}  // namespace

// A database file that is not one the start opens is refused when the restore
// is asked for (no marker), and again at the start when a marker of an older
// build names it: the user's database, images and logos stay, and so does the
// safety copy; the next start opens the user's data.
TEST(Restore, DatabasesTheStartCannotOpenAreRefusedWhenAskedForAndAtTheStart) {
    RestoreFixture f;
    const fs::path scratch = f.t / "made";
    std::vector<RefusedCase> cases = {
        {"another program's SQLite file", "it is not an Orvanta database",
         database_bytes(scratch, [](auto& c) {
             exec(c, "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO moz_places (url) VALUES ('x')");
         })},
        {"an empty SQLite file of no one", "it is not an Orvanta database",
         database_bytes(scratch, [](auto& c) { exec(c, "PRAGMA user_version = 1"); })},
        {"one of ours whose migration fails", "it cannot be brought to the current schema",
         database_bytes(scratch, [](auto& c) {
             ours(c);
             // Version 14 with a table of another shape where version 15 makes its table and indexes.
             exec(c, "DROP TABLE reminder_logs; CREATE TABLE reminder_logs (x); "
                     "UPDATE settings SET value = '14' WHERE key = 'schema_version'");
         })},
        {"one of ours from a newer version", "it comes from a newer version of Orvanta (schema version 16",
         database_bytes(scratch, [](auto& c) {
             ours(c);
             exec(c, "UPDATE settings SET value = '16' WHERE key = 'schema_version'");
         })},
        {"one of ours whose version is no number", "it is not an Orvanta database",
         database_bytes(scratch, [](auto& c) {
             ours(c);
             exec(c, "UPDATE settings SET value = 'abc' WHERE key = 'schema_version'");
         })},
    };
    {
        // A file format newer than this SQLite reads (the header's read version).
        std::string newer_format = database_bytes(scratch, ours);
        newer_format[18] = newer_format[19] = 3;
        cases.push_back({"a newer SQLite file format", "", newer_format});
        // A page of ours overwritten: the tree no longer checks out.
        std::string damaged = database_bytes(scratch, [](auto& c) {
            ours(c);
            exec(c, "CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                    "INSERT INTO filler SELECT randomblob(100) FROM n");
        });
        const size_t page = 4096;
        for (size_t i = damaged.size() - 3 * page; i < damaged.size() - 2 * page; ++i) damaged[i] = char(0x5a);
        cases.push_back({"a damaged database of ours", "", damaged});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const RefusedCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path archive = f.t / ("case" + std::to_string(i) + ".zip");
        make_zip(archive, {{"orvanta.db", c.bytes}, {"images/new.png", "new"}, {"logos/new.png", "new"}});

        auto report = f.expect_refused(archive, c.because);
        ASSERT_TRUE(report.failure);
        EXPECT_TRUE(report.failure->starts_with("Failed to extract database: the restored database does not open: "))
            << *report.failure;
        EXPECT_EQ(db_title(f.safety), "current");
        EXPECT_EQ(scratch_folders(f.data), std::vector<std::string>{});
        for (auto s : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(f.db.native() + s)) << s;
        // The next start opens the user's own data.
        f.expect_next_start_opens("current");
    }
}

// When the restored database does not open after all (its first open fails,
// made to happen here), the user's database, images and logos are put back and
// the safety copy stays; also when the start that swapped died before that
// open and the next start finds the swap finished.
TEST(Restore, AFirstOpenThatFailsAfterTheSwapPutsTheUserFilesBack) {
    for (const bool died_before_the_open : {false, true})
    for (const bool had_images : {true, false}) {
        SCOPED_TRACE(std::string(died_before_the_open ? "the start died before the open, " : "") +
                     (had_images ? "with images" : "no images folder"));
        RestoreFixture f;
        if (!had_images) fs::remove_all(f.images);
        const fs::path archive = f.t / "a.zip";
        make_zip(archive, {{"orvanta.db", f.archive_db}, {"images/new.png", "new"}, {"logos/new.png", "new"}});
        f.mark(archive);
        // The restored file stops being a database once it is in place.
        auto spoil = [&] { write_file(f.db, std::string(8192, 'g')); };
        backup::RestoreReport report;
        if (died_before_the_open) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                backup::RestoreLimits limits;
                limits.before_first_open = [&] {
                    spoil();
                    ::_exit(9);
                };
                backup::execute_pending_restore(f.data, f.db, f.images, f.logos, limits);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the restore did not reach its first open";
            EXPECT_TRUE(fs::exists(f.data / ".restore_staging" / "previous" / "orvanta.db"));
            report = backup::execute_pending_restore(f.data, f.db, f.images, f.logos);  // the next start
        } else {
            backup::RestoreLimits limits;
            limits.before_first_open = spoil;
            report = backup::execute_pending_restore(f.data, f.db, f.images, f.logos, limits);
        }
        f.expect_put_back(had_images);
        EXPECT_EQ(db_title(f.safety), "current");
        for (auto s : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(f.db.native() + s)) << s;
        ASSERT_TRUE(report.failure);
        EXPECT_TRUE(report.failure->starts_with("The restored database does not open: ")) << *report.failure;
        EXPECT_NE(report.failure->find("are back in place"), std::string::npos) << *report.failure;
        EXPECT_FALSE(backup::restore_left_files_parked(f.data));
        // The next start opens the user's own data and finds nothing more to do.
        EXPECT_FALSE(backup::execute_pending_restore(f.data, f.db, f.images, f.logos).failure);
        f.expect_next_start_opens("current");
    }
}

namespace {

// A hostile archive of the shared fixtures (beside the checkout).
fs::path hostile_fixture(const std::string& name) {
    return fs::path(ORVANTA_TEST_SHARED_DIR) / "fixtures" / "hostile" / name;
}

// The bytes of an archive's database entry.
std::string database_entry(const fs::path& archive) {
    auto r = backup::ZipReader::open(archive);
    EXPECT_TRUE(r) << archive;
    std::string bytes;
    if (!r) return bytes;
    for (;;) {
        auto next = r->next();
        if (!next || !*next) break;
        if ((*next)->name != "orvanta.db") continue;
        char buf[65536];
        for (;;) {
            auto n = r->read(buf, sizeof buf);
            if (!n || *n == 0) break;
            bytes.append(buf, *n);
        }
    }
    return bytes;
}

}  // namespace

// A file that migrates but is not the database this version needs is refused
// with a reason that names what is wrong, when asked for and at the start: a
// table, column or index missing, renamed, of another declared type or with
// other constraints, and anything that would run code at the program's writes.
TEST(Restore, DatabasesThatLackWhatTheProgramNeedsOrRunCodeAreRefused) {
    RestoreFixture f;
    const fs::path scratch = f.t / "made";
    auto altered = [&](std::string sql) {
        return database_bytes(scratch, [sql](auto& c) {
            ours(c);
            exec(c, sql);
        });
    };
    std::vector<RefusedCase> cases = {
        {"a settings table alone", "it lacks the table \"",
         database_bytes(scratch, [](auto& c) {
             exec(c, "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT);"
                     "INSERT INTO settings VALUES ('schema_version', '15', '2026-01-01')");
         })},
        {"a renamed column", "lacks the column \"title\"", altered("ALTER TABLE actions RENAME COLUMN title TO name")},
        {"a dropped column", "lacks the column \"goal\"", altered("ALTER TABLE projects DROP COLUMN goal")},
        {"a column of another type", "is declared \"BLOB\", not \"TEXT\"",
         altered("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, 'title TEXT NOT NULL', "
                 "'title BLOB NOT NULL') WHERE name = 'actions'; PRAGMA writable_schema = OFF")},
        {"a column added", "has a column \"extra\" that Orvanta does not create",
         altered("ALTER TABLE actions ADD COLUMN extra TEXT NOT NULL DEFAULT 'x'")},
        {"a constraint changed", "is defined differently",
         altered("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, '''done'', ''dropped''', "
                 "'''done'', ''dropped'', ''lost''') WHERE name = 'actions'; PRAGMA writable_schema = OFF")},
        {"a dropped index", "it lacks the index", [&] {
             std::string bytes;
             bytes = database_bytes(scratch, [](auto& c) {
                 ours(c);
                 auto name = db::sqlite::query_scalar<std::string>(
                     c, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL LIMIT 1");
                 ASSERT_TRUE(name);
                 exec(c, "DROP INDEX \"" + *name + "\"");
             });
             return bytes;
         }()},
        {"an index of its own on a table of ours", "holds an index \"by_title\" on the table \"actions\"",
         altered("CREATE UNIQUE INDEX by_title ON actions (title)")},
        {"a trigger", "holds a trigger \"stamp\"",
         altered("CREATE TRIGGER stamp AFTER INSERT ON actions BEGIN UPDATE actions SET notes = 'x'; END")},
        {"a view", "holds a view \"everything\"", altered("CREATE VIEW everything AS SELECT * FROM actions")},
        {"a trigger in a file the migration writes to", "holds a trigger \"spin\"",
         altered("CREATE TRIGGER spin AFTER UPDATE ON settings BEGIN SELECT 1; END;"
                 "UPDATE settings SET value = '14' WHERE key = 'schema_version'")},
    };
    for (const auto& [name, because] : {std::pair<std::string, std::string>{"lying-settings-only.zip", "it lacks the table \""},
                                        {"trigger-spins-on-create.zip", "holds a"}}) {
        const fs::path fixture = hostile_fixture(name);
        ASSERT_TRUE(fs::exists(fixture)) << fixture;
        const std::string bytes = database_entry(fixture);
        ASSERT_FALSE(bytes.empty());
        cases.push_back({"the fixture " + name, because, bytes});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const RefusedCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path archive = f.t / ("schema" + std::to_string(i) + ".zip");
        make_zip(archive, {{"orvanta.db", c.bytes}, {"images/new.png", "new"}});
        f.expect_refused(archive, c.because);
    }
    // A backup made by the program itself still passes, also from an earlier version.
    const fs::path good = f.t / "good.zip";
    make_zip(good, {{"orvanta.db", f.archive_db}});
    EXPECT_TRUE(backup::mark_pending_restore(f.data, good.string()));
    const fs::path older = f.t / "older.zip";
    make_zip(older, {{"orvanta.db", database_bytes(scratch, [](auto& c) {
                          for (int n = 1; n <= 9; ++n) ASSERT_TRUE(db::run_step(c, n));
                          exec(c, "INSERT OR REPLACE INTO settings (key, value) VALUES ('schema_version', '9')");
                      })}});
    auto ok = backup::mark_pending_restore(f.data, older.string());
    EXPECT_TRUE(ok) << ok.error().to_string();
}

// The start's restore killed after any of its steps: the next start ends with
// either the restored data in place and the user's previous database in the
// safety copy, or the user's own files back; the safety copy never takes the
// restored data, and a later start does not restore again.
TEST(Restore, AStartKilledAtAnyStepLeavesThePreviousDataRecoverable) {
    struct Step {
        std::string name;
        int swap_step = -1;  // else a named step
    };
    std::vector<Step> steps = {{"safety copy made"}, {"extracted"}};
    for (int i = 0; i <= 6; ++i) steps.push_back({"swap step " + std::to_string(i), i});
    for (const char* name : {"opened", "marker removed", "parked files removed"}) steps.push_back({name});
    for (const Step& step : steps) {
        SCOPED_TRACE("killed after " + step.name);
        RestoreFixture f;
        const fs::path archive = f.t / "a.zip";
        make_zip(archive, {{"orvanta.db", f.archive_db}, {"images/new.png", "new image"}});
        f.mark(archive);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            backup::RestoreLimits limits;
            if (step.swap_step >= 0)
                limits.on_swap_step = [&](int at) {
                    if (at == step.swap_step) ::_exit(9);
                };
            else
                limits.at_step = [&](std::string_view at) {
                    if (at == step.name) ::_exit(9);
                };
            backup::execute_pending_restore(f.data, f.db, f.images, f.logos, limits);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the restore did not reach the step";

        for (int start = 0; start < 2; ++start) {  // the next start, and the one after it
            SCOPED_TRACE("start " + std::to_string(start + 1) + " after the kill");
            auto report = backup::execute_pending_restore(f.data, f.db, f.images, f.logos);
            EXPECT_FALSE(report.failure) << *report.failure;
            EXPECT_FALSE(fs::exists(f.marker));
            EXPECT_FALSE(fs::exists(f.data / ".restore_staging"));
            const std::string now = db_title(f.db);
            if (now == "restored") {
                EXPECT_EQ(tree(f.images), (Files{{"new.png", "new image"}}));
                EXPECT_EQ(db_title(f.safety), "current");  // the previous data
            } else {
                EXPECT_EQ(now, "current");
                EXPECT_EQ(tree(f.images), (Files{{"old.png", "old image"}}));
                EXPECT_EQ(tree(f.logos), (Files{{"old-logo.png", "old logo"}}));
                if (fs::exists(f.safety)) {
                    EXPECT_EQ(db_title(f.safety), "current");
                }
            }
        }
    }
}

// A check's scratch folder that an earlier run left behind (it was killed in
// the middle of a check) is gone after the next start.
TEST(Restore, ScratchFoldersOfAnEarlierRunAreRemovedAtTheStart) {
    RestoreFixture f;
    write_file(f.data / ".restore_check-Ab12Cd" / "archived.db", f.archive_db);
    write_file(f.data / ".restore_check-Ab12Cd" / "check" / "orvanta.db", f.archive_db);
    write_file(f.data / ".restore_check-zz" / "x", "x");
    f.run();
    EXPECT_EQ(scratch_folders(f.data), std::vector<std::string>{});
    f.expect_untouched();
}

// A data folder on a full disk: the check of a sound backup says the disk is
// the trouble, not the backup (a small tmpfs in a mount namespace of its own;
// skipped where the test may not mount).
TEST(Restore, AFullDiskIsReportedAsSuchNotAsAnInvalidBackup) {
    RestoreFixture f;
    // A sound database of about 1 MiB.
    db::sqlite::Connection::open(f.t / "archived.db")
        ->execute_batch("CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 1000) INSERT INTO filler SELECT randomblob(1000) FROM n");
    const fs::path archive = f.t / "big.zip";
    make_zip(archive, {{"orvanta.db", read_file(f.t / "archived.db"), "store"}});
    // Room for none of it, and room for the unpacked file but not for its copy.
    for (const char* size : {"256k", "1536k"}) {
        SCOPED_TRACE(std::string("a disk of ") + size);
        const fs::path out = f.t / "answer.txt";
        fs::remove(out);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const fs::path mnt = f.t / "small";
            fs::create_directories(mnt);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
                ::_exit(77);
            auto r = backup::mark_pending_restore(mnt, archive.string());
            write_file(out, r ? std::string("accepted") : r.error().to_string());
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string text = read_file(out);
        EXPECT_TRUE(text.starts_with("The backup could not be checked, as the disk of the data folder is full or failing"))
            << text;
        EXPECT_EQ(text.find("does not contain a valid database"), std::string::npos) << text;
    }
}

// What the start after a restore says: the backup's time in local time, taken
// from the archive's name (the name itself when it carries none), and where the
// replaced database lies (or that there was none); nothing after a restore that
// did not go through.
TEST(Restore, TheStartAfterARestoreSaysWhichBackupAndWhereThePreviousDatabaseLies) {
    const char* tz = std::getenv("TZ");
    const std::string saved = tz ? tz : "";
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    struct Case {
        std::string what, archive_name;
        bool had_database;
        std::string message, detail;  // detail: "" for the safety copy's path
    };
    const std::vector<Case> cases = {
        {"a backup made after UTC noon, the next local day", "orvanta_backup_20261217_163005.zip", true,
         "已恢复 2026-12-18 00:30 的备份", ""},
        {"an archive renamed by the user", "my copy.zip", true, "已恢复 my copy.zip 的备份", ""},
        {"a first start without a database", "orvanta_backup_20260101_000000.zip", false,
         "已恢复 2026-01-01 08:00 的备份", "恢复前没有数据库，未另存副本"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreFixture f;
        if (!c.had_database) fs::remove(f.db);
        const fs::path archive = f.t / c.archive_name;
        make_zip(archive, {{"orvanta.db", f.archive_db}, {"images/new.png", "new"}});
        f.mark(archive);
        const auto report = backup::execute_pending_restore(f.data, f.db, f.images, f.logos);
        ASSERT_TRUE(report.restored) << report.failure.value_or("");
        EXPECT_EQ(db_title(f.db), "restored");
        const auto notice = backup::restore_notice(report, f.data);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->message, c.message);
        if (c.had_database) {
            EXPECT_EQ(notice->safety_copy, f.safety);
            EXPECT_EQ(notice->detail, "恢复前的数据库已另存为 " + f.safety.string());
            EXPECT_EQ(db_title(f.safety), "current");
        } else {
            EXPECT_FALSE(notice->safety_copy);
            EXPECT_EQ(notice->detail, c.detail);
        }
        // The start after it has nothing to say.
        EXPECT_FALSE(backup::restore_notice(backup::execute_pending_restore(f.data, f.db, f.images, f.logos), f.data));
    }
    // Nor does a restore that was refused.
    RestoreFixture f;
    write_file(f.marker, Json({{"backup_path", (f.t / "gone.zip").string()}}).dump());
    EXPECT_FALSE(backup::restore_notice(backup::execute_pending_restore(f.data, f.db, f.images, f.logos), f.data));
    if (tz) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}
