/*
 * These tests run real backups in temporary folders and look at the archive that comes out. The
 * main test fills a data folder with ordinary, hidden, nested and linked files, then reads the ZIP
 * back through a helper and the unzip tool, so the result is judged by other programs than the one
 * that wrote it. The remaining tests cover absent inputs, the error text of each failing step, two
 * backups at the same time and a file name the ZIP writer may refuse.
 */
#include "backup/archive.hpp"
#include "helpers.hpp"
#include "logging.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <thread>

using namespace backup_test;
using testing_support::ScopedTz;
using testing_support::TempDir;

namespace {

// The temporary folder must stay the first member, because the paths after it are built from it
// during initialisation. They are only names: each test creates the files it needs, and some leave
// them out on purpose.
struct DataDir {
    TempDir tmp;
    fs::path db = tmp / "orvanta.db", images = tmp / "images", logos = tmp / "logos";
};

int utc_hour_now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm.tm_hour;
}

}  // namespace

TEST(PerformBackup, ArchiveLayoutAsPythonSeesIt) {
    logging::set_enabled(false);
    // An offset of eight hours keeps the local hour different from the UTC hour at any time of
    // day, so a stamp in local time cannot pass by chance.
    ScopedTz tz("Asia/Shanghai");
    DataDir d;
    make_db(d.db, "first");
    write_file(d.images / "a.png", "AAAA");
    write_file(d.images / "sub" / "deeper" / "b.png", std::string(5000, 'b'));
    write_file(d.images / ".DS_Store", "hidden");
    write_file(d.images / "图片.png", "unicode");
    // An empty folder leaves no trace in the archive, since only files become entries.
    fs::create_directories(d.images / "empty");
    write_file(d.tmp / "outside" / "target.png", "linked bytes");
    // A link to a file is stored as a file with the target's bytes, whereas the linked folder
    // below is not entered. That is why target.png is missing from the expected names.
    fs::create_symlink(d.tmp / "outside" / "target.png", d.images / "link.png");
    fs::create_directory_symlink(d.tmp / "outside", d.images / "linked-dir");
    write_file(d.logos / "logo.png", "LOGO");
    // The folder does not exist yet, so the backup has to create it. The apostrophe matters
    // because the database is copied with VACUUM INTO, where an unescaped one in the target path
    // would end the SQL string.
    const fs::path folder = d.tmp / "it's backups";

    // The hour is taken before and after the backup, so a run that crosses a full hour still
    // matches one of the two.
    int hour_before = utc_hour_now();
    auto r = backup::perform_backup(d.db, folder, d.images, d.logos);
    int hour_after = utc_hour_now();
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->message, "Backup completed successfully");
    EXPECT_EQ(r->image_count, 6u);  // a, b, .DS_Store, 图片, link, logo
    ASSERT_TRUE(r->backup_path);
    fs::path archive(*r->backup_path);
    EXPECT_EQ(archive.parent_path(), folder);
    std::string name = archive.filename().string();
    // The length is 15 for the prefix, 15 for date, underscore and time, and 4 for the extension,
    // 34 in all. The hour therefore starts at 15 + 8 + 1 = 24.
    EXPECT_TRUE(name.starts_with("orvanta_backup_") && name.ends_with(".zip") && name.size() == 34) << name;
    // Only the archive is left in the folder (no temporary copy, no writer leftovers).
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // The stamp's hour is UTC, not the +8 local hour.
    int stamp_hour = std::stoi(name.substr(24, 2));
    EXPECT_TRUE(stamp_hour == hour_before || stamp_hour == hour_after) << name;

    Json z = inspect_zip(archive);
    auto& entries = z["entries"];
    EXPECT_EQ(z["comment"], "");
    std::vector<std::string> names;
    for (auto& e : entries) {
        names.push_back(e["name"]);
        // Method 8 is deflate, and system 3 below marks the entry as made on Unix, which is what
        // gives the mode bits their meaning.
        EXPECT_EQ(e["method"], 8) << e["name"];
        // A regular file with permissions rw-r--r--. It holds for the linked image too, so that
        // entry is not restored as a link.
        EXPECT_EQ(e["mode"], 0100644) << e["name"];
        EXPECT_EQ(e["system"], 3) << e["name"];
        int h = e["date_time"][3];
        EXPECT_TRUE(h == hour_before || h == hour_after) << e["name"];
    }
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[0], "orvanta.db");
    EXPECT_EQ(names.back(), "logos/logo.png");
    // The database comes first and the logo last, but the images between them are compared as a
    // set because a directory walk has no fixed order.
    EXPECT_EQ(std::set<std::string>(names.begin() + 1, names.end() - 1),
              (std::set<std::string>{"images/a.png", "images/sub/deeper/b.png", "images/.DS_Store", "images/图片.png",
                                     "images/link.png"}));
    for (auto& e : entries) {
        std::string n = e["name"];
        bool ascii = std::all_of(n.begin(), n.end(), [](unsigned char c) { return c < 0x80; });
        // Bit 0x800 says that a name is UTF-8. It must be set for 图片.png and clear for the plain
        // ASCII names.
        EXPECT_EQ((int(e["flags"]) & 0x800) != 0, !ascii) << n;
    }
    auto t = run({"unzip", "-t", archive.string()});
    EXPECT_EQ(t.status, 0) << t.out;

    // The database entry is a copy that opens.
    auto x = run({"unzip", "-o", "-q", archive.string(), "orvanta.db", "images/link.png", "-d", (d.tmp / "x").string()});
    ASSERT_EQ(x.status, 0) << x.out;
    EXPECT_EQ(db_title(d.tmp / "x" / "orvanta.db"), "first");
    EXPECT_EQ(read_file(d.tmp / "x" / "images" / "link.png"), "linked bytes");
}

TEST(PerformBackup, WithoutImageFoldersHoldsTheDatabaseAlone) {
    logging::set_enabled(false);
    DataDir d;
    make_db(d.db, "x");
    // The images folder is missing and logos is a plain file; both are passed over without an
    // error, and the count stays 0.
    write_file(d.logos, "a plain file where a folder should be");
    auto r = backup::perform_backup(d.db, d.tmp / "b", d.images, d.logos);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->image_count, 0u);
    Json z = inspect_zip(*r->backup_path);
    ASSERT_EQ(z["entries"].size(), 1u);
    EXPECT_EQ(z["entries"][0]["name"], "orvanta.db");
}

// A missing database is not an error as long as its folder exists: the backup succeeds and leaves
// a new database file at that path.
TEST(PerformBackup, MissingDatabaseIsCopiedEmpty) {
    DataDir d;
    auto r = backup::perform_backup(d.db, d.tmp / "b", d.images, d.logos);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(fs::exists(d.db));
}

TEST(PerformBackup, FailuresNameTheirStepAndLeaveNoArchive) {
    DataDir d;
    make_db(d.db, "x");
    write_file(d.tmp / "plain", "file");
    // SQLite does not read a file's header when opening it, so this one opens and fails only at
    // the copying step.
    write_file(d.tmp / "garbage.db", std::string(4096, 'g'));
    struct Case {
        fs::path db, folder;
        std::string prefix;
    } cases[] = {
        {d.db, d.tmp / "plain" / "sub", "Failed to create backup directory: "},
        {d.tmp / "missing-dir" / "orvanta.db", d.tmp / "b1", "Failed to open database for backup: "},
        {d.tmp / "garbage.db", d.tmp / "b2", "VACUUM INTO failed: "},
    };
    for (const auto& c : cases) {
        auto r = backup::perform_backup(c.db, c.folder, d.images, d.logos);
        ASSERT_FALSE(r) << c.prefix;
        EXPECT_EQ(r.error().kind(), error::AppError::Kind::Other);
        EXPECT_TRUE(r.error().to_string().starts_with(c.prefix)) << r.error().to_string();
        // In the first case the target folder could not be created. With an error code the
        // iterator then becomes the end iterator instead of throwing.
        std::error_code ec;
        for (auto& e : fs::directory_iterator(c.folder, ec))
            EXPECT_FALSE(e.path().filename().string().starts_with("orvanta_backup_")) << e.path();
    }
}

TEST(PerformBackup, TwoAtOnceBothSucceedUnderDistinctNames) {
    DataDir d;
    make_db(d.db, "x");
    write_file(d.images / "a.png", "A");
    // The optionals give each thread a place to put its result. They are read only after both
    // joins.
    std::optional<error::Result<backup::BackupResult>> a, b;
    std::thread t1([&] { a = backup::perform_backup(d.db, d.tmp / "b", d.images, d.logos); });
    std::thread t2([&] { b = backup::perform_backup(d.db, d.tmp / "b", d.images, d.logos); });
    t1.join();
    t2.join();
    ASSERT_TRUE(*a) << a->error().to_string();
    ASSERT_TRUE(*b) << b->error().to_string();
    // Both runs share one target folder and may start within the same second, so the time alone
    // cannot be relied on to keep the names apart.
    EXPECT_NE(*(*a)->backup_path, *(*b)->backup_path);
    EXPECT_TRUE(fs::exists(*(*a)->backup_path));
    EXPECT_TRUE(fs::exists(*(*b)->backup_path));
}

TEST(PerformBackup, AFileTheArchiveCannotTakeIsNamedInTheError) {
    logging::set_enabled(false);
    DataDir d;
    make_db(d.db, "x");
    // A name an older version could store: the ZIP writer refuses the control character.
    write_file(d.images / "clip\x01", "image");
    auto r = backup::perform_backup(d.db, d.tmp / "out", d.images, d.logos);
    if (r) GTEST_SKIP() << "this libzip takes control characters in names";
    EXPECT_TRUE(r.error().to_string().starts_with("Failed to add file to ZIP: ")) << r.error().to_string();
    EXPECT_NE(r.error().to_string().find("(\"images/clip\\u{1}\")"), std::string::npos) << r.error().to_string();
}
