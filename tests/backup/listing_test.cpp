/*
 * Checks how backup archives are validated, listed, pruned and restored, using ZIP files made by
 * Python rather than by the program's own writer. Validation looks inside one archive and reads
 * its date from the file name; listing does this for a folder and sorts the results, and pruning
 * deletes from the end of that same order. The tests therefore often list first and then prune the
 * same folder, so that an archive's place in the list explains whether it survives. The last test
 * takes an archive through the whole path, from validation to the restored database and images.
 */
#include "backup/listing.hpp"
#include "backup/restore.hpp"
#include "helpers.hpp"
#include "logging.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace backup_test;
using testing_support::TempDir;

namespace {
// Three of these count as images: images/a.png, images/sub/b.png and logos/x/y/z.png. Names ending
// in a slash are folders, and imagesX only shares the first letters, so a prefix test has to
// include the slash.
const std::vector<ZipSpec> kGood = {{"orvanta.db", "db"},
                                    {"images/a.png", "a"},
                                    {"images/sub/", ""},
                                    {"images/sub/b.png", "b"},
                                    {"logos/x/y/z.png", "z"},
                                    {"logos/", ""},
                                    {"imagesX/not-counted.png", "n"},
                                    {"other.txt", "o"}};
}

TEST(ValidateBackupZip, CountsImageAndLogoFilesAndReadsTheStamp) {
    TempDir t;
    make_zip(t / "orvanta_backup_20240102_030405.zip", kGood);
    auto info = backup::validate_backup_zip(t / "orvanta_backup_20240102_030405.zip");
    ASSERT_TRUE(info) << info.error().to_string();
    // The creation time comes from the digits in the file name, read as UTC, and not from the
    // file's own date.
    EXPECT_EQ(info->to_json().dump(),
              Json({{"filename", "orvanta_backup_20240102_030405.zip"},
                    {"path", (t / "orvanta_backup_20240102_030405.zip").string()},
                    {"size", fs::file_size(t / "orvanta_backup_20240102_030405.zip")},
                    {"createdAt", "2024-01-02T03:04:05+00:00"},
                    {"imageCount", 3},
                    {"isValid", true}})
                  .dump());
}

TEST(ValidateBackupZip, DatabaseEntryMustBeExactlyAtTheTop) {
    TempDir t;
    // One entry has the right name in the wrong folder, the other differs only in case; neither
    // may pass as the database.
    make_zip(t / "a.zip", {{"sub/orvanta.db", "x"}, {"ORVANTA.DB", "x"}});
    auto info = backup::validate_backup_zip(t / "a.zip");
    ASSERT_TRUE(info);
    // A readable archive without a database is a successful result marked invalid, not an error,
    // which lets listings still show it.
    EXPECT_FALSE(info->is_valid);
    // The name a.zip carries no stamp, so the date is empty.
    EXPECT_EQ(info->created_at, "");
}

TEST(ValidateBackupZip, ErrorsNameTheirStage) {
    TempDir t;
    // Begins like a ZIP entry but has no directory at the end, so opening the file works and
    // reading it as an archive fails.
    write_file(t / "trunc.zip", "PK\x03\x04 truncated download");
    auto missing = backup::validate_backup_zip(t / "missing.zip");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().to_string().starts_with("Failed to open backup file: ")) << missing.error().to_string();
    auto bad = backup::validate_backup_zip(t / "trunc.zip");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().to_string().starts_with("Invalid ZIP file: ")) << bad.error().to_string();
}

TEST(ListBackups, NewestFirstUndatedLastBrokenLeftOut) {
    logging::set_enabled(false);
    TempDir t;
    const std::vector<ZipSpec> no_db = {{"images/a.png", "a"}};
    // Two archives have a database and a date, one is dated but lacks the database, two have the
    // prefix without a readable stamp, and notes.zip lacks the prefix.
    make_zips({{t / "orvanta_backup_20240102_030405.zip", kGood},
               {t / "orvanta_backup_20250101_000000.zip", kGood},
               {t / "orvanta_backup_20230101_000000.zip", no_db},
               {t / "orvanta_backup_latest.zip", kGood},
               {t / "orvanta_backup_20260101_000000 (1).zip", kGood},
               {t / "notes.zip", kGood}});
    // Has the newest stamp of all, so it would head the list if names alone decided.
    write_file(t / "orvanta_backup_20270101_000000.zip", "not a zip");
    write_file(t / "_temp_backup_20240102_030405.db", "left by a failed copy");

    auto list = backup::list_backups(t.path());
    ASSERT_TRUE(list) << list.error().to_string();
    std::vector<std::pair<std::string, bool>> got;
    for (auto& i : *list) got.emplace_back(i.filename, i.is_valid);
    // Five of the eight files: notes.zip, the broken archive and the leftover database copy are
    // left out.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], std::pair(std::string("orvanta_backup_20250101_000000.zip"), true));
    EXPECT_EQ(got[1], std::pair(std::string("orvanta_backup_20240102_030405.zip"), true));
    // Being invalid does not change the place; only the date does.
    EXPECT_EQ(got[2], std::pair(std::string("orvanta_backup_20230101_000000.zip"), false));
    // The two undated ones come last, in folder order.
    std::set<std::string> tail{got[3].first, got[4].first};
    // Compared as a set because the order in which a folder returns its files is not specified.
    EXPECT_EQ(tail, (std::set<std::string>{"orvanta_backup_latest.zip", "orvanta_backup_20260101_000000 (1).zip"}));
    EXPECT_EQ((*list)[3].created_at, "");

    // Pruning to 2 deletes the rest of the listed archives and nothing else.
    ASSERT_TRUE(backup::cleanup_old_backups(t.path(), 2));
    EXPECT_TRUE(fs::exists(t / "orvanta_backup_20250101_000000.zip"));
    EXPECT_TRUE(fs::exists(t / "orvanta_backup_20240102_030405.zip"));
    // The third place is already beyond the two to keep, and both undated archives behind it go as
    // well.
    EXPECT_FALSE(fs::exists(t / "orvanta_backup_20230101_000000.zip"));
    EXPECT_FALSE(fs::exists(t / "orvanta_backup_latest.zip"));
    EXPECT_TRUE(fs::exists(t / "notes.zip"));
    // An archive that cannot be read is not listed, so pruning neither counts nor deletes it.
    EXPECT_TRUE(fs::exists(t / "orvanta_backup_20270101_000000.zip"));
    EXPECT_TRUE(fs::exists(t / "_temp_backup_20240102_030405.db"));
}

// The stamp has the right shape, but the year lies beyond what the clock can hold. Sorted by name
// it would come first and push a real backup out when pruning.
TEST(ListBackups, AnArchiveNamedForTheYear9999IsUndated) {
    logging::set_enabled(false);
    TempDir t;
    make_zips({{t / "orvanta_backup_99991231_235959.zip", kGood},
               {t / "orvanta_backup_20240101_000000.zip", kGood},
               {t / "orvanta_backup_20250101_000000.zip", kGood}});
    auto list = backup::list_backups(t.path());
    ASSERT_TRUE(list) << list.error().to_string();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].filename, "orvanta_backup_20250101_000000.zip");
    EXPECT_EQ((*list)[1].filename, "orvanta_backup_20240101_000000.zip");
    // Last in spite of the highest digits, with the empty date of a name that has no stamp.
    EXPECT_EQ((*list)[2].filename, "orvanta_backup_99991231_235959.zip");
    EXPECT_EQ((*list)[2].created_at, "");
    auto info = backup::validate_backup_zip(t / "orvanta_backup_99991231_235959.zip");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->created_at, "");
    // Pruning takes the undated one first, as for any other undated name.
    ASSERT_TRUE(backup::cleanup_old_backups(t.path(), 2));
    EXPECT_FALSE(fs::exists(t / "orvanta_backup_99991231_235959.zip"));
    // With two to keep, the older dated archive survives because the undated one took the place
    // that is cut.
    EXPECT_TRUE(fs::exists(t / "orvanta_backup_20240101_000000.zip"));
}

TEST(ListBackups, MissingFolderIsEmptyAndAFileIsAnError) {
    TempDir t;
    auto none = backup::list_backups(t / "nope");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Pruning a folder that does not exist succeeds too, since there is nothing to delete.
    EXPECT_TRUE(backup::cleanup_old_backups(t / "nope", 0));
    // A path that exists but is no folder must not pass for an empty one.
    write_file(t / "file", "x");
    auto bad = backup::list_backups(t / "file");
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().to_string().starts_with("Failed to read backup directory: ")) << bad.error().to_string();
}

TEST(CleanupOldBackups, KeepsAtLeastOneAndTheProtectedArchives) {
    logging::set_enabled(false);
    TempDir t;
    std::vector<std::pair<fs::path, std::vector<ZipSpec>>> archives;
    for (auto n : {"20240101_000000", "20240102_000000", "20240103_000000", "20240104_000000"})
        archives.push_back({t / ("orvanta_backup_" + std::string(n) + ".zip"), {{"orvanta.db", "x"}}});
    make_zips(archives);
    // The oldest is the one a pending restore will read.
    ASSERT_TRUE(backup::cleanup_old_backups(t.path(), 0, {t / "orvanta_backup_20240101_000000.zip"}));
    // A limit of 0 is treated as 1, so the newest archive stays.
    EXPECT_TRUE(fs::exists(t / "orvanta_backup_20240104_000000.zip"));
    EXPECT_FALSE(fs::exists(t / "orvanta_backup_20240103_000000.zip"));
    EXPECT_FALSE(fs::exists(t / "orvanta_backup_20240102_000000.zip"));
    // Protection comes on top of the limit: the oldest stays although one archive is already kept,
    // so two of the four remain.
    EXPECT_TRUE(fs::exists(t / "orvanta_backup_20240101_000000.zip"));
}

TEST(DetectCloudDirectories, OffersWhatExistsInOrder) {
    TempDir t;
    // Without a home folder there is nothing to look in, and the answer is empty rather than an
    // error.
    EXPECT_TRUE(backup::detect_cloud_directories(std::nullopt).empty());
    EXPECT_TRUE(backup::detect_cloud_directories(t.path()).empty());
    write_file(t / "OneDrive", "a plain file counts");
    fs::create_directories(t / "Dropbox");
    // This folder exists as well, yet the expected count of two leaves it out.
    fs::create_directories(t / "Library" / "Mobile Documents" / "com~apple~CloudDocs");
    auto found = backup::detect_cloud_directories(t.path());
    // The order is fixed by the function and not by creation: OneDrive was made first but comes
    // second.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].to_json().dump(),
              Json({{"name", "Dropbox"}, {"path", (t / "Dropbox").string()}, {"provider", "dropbox"}}).dump());
    EXPECT_EQ(found[1].provider, "onedrive");
}

// Archives written by other tools, with every method the reader takes.
TEST(OtherToolsArchives, EveryMethodListsAndRestores) {
    logging::set_enabled(false);
    TempDir t;
    fs::path data = t / "data";
    // Built outside the data folder, so its title can only reach the restored database by way of
    // the archive.
    make_db(t / "src.db", "from the archive");
    std::string db_bytes = read_file(t / "src.db");
    // A long run of one letter makes the decoders produce far more than they read; the two letters
    // added for each file show up any mix-up between entries.
    std::string big(100000, 'q');
    const fs::path archive = t / "orvanta_backup_20240101_000000.zip";
    make_zip(archive, {{"orvanta.db", db_bytes, "bzip2"},
                       {"images/bz.png", big + "bz", "bzip2"},
                       {"images/lz.png", big + "lz", "lzma"},
                       {"images/xz.png", big + "xz", "xz"},
                       {"logos/zs.png", big + "zs", "zstd"},
                       {"logos/st.png", "stored", "store"}});
    auto info = backup::validate_backup_zip(archive);
    ASSERT_TRUE(info) << info.error().to_string();
    EXPECT_TRUE(info->is_valid);
    // Three images and two logos; the database is not counted.
    EXPECT_EQ(info->image_count, 5u);

    fs::create_directories(data);
    // The current database gets another title, so the check after the restore cannot pass if
    // nothing was replaced.
    make_db(data / "orvanta.db", "current");
    // Restoring takes two steps: this one only records the request in the data folder, and the
    // next call finds it there and carries it out.
    ASSERT_TRUE(backup::mark_pending_restore(data, archive.string()));
    backup::execute_pending_restore(data, data / "orvanta.db", data / "images", data / "logos");
    EXPECT_EQ(db_title(data / "orvanta.db"), "from the archive");
    // The whole folder is compared, so a missing, extra or damaged file fails the test.
    EXPECT_EQ(tree(data / "images"), (std::map<std::string, std::string>{
                                         {"bz.png", big + "bz"}, {"lz.png", big + "lz"}, {"xz.png", big + "xz"}}));
    EXPECT_EQ(tree(data / "logos"), (std::map<std::string, std::string>{{"st.png", "stored"}, {"zs.png", big + "zs"}}));
}
