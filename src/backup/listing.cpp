/*
 * Describes backup archives, lists those of a folder, prunes the old ones and looks for cloud
 * folders. validate_backup_zip does the describing, and list_backups calls it for each file with a
 * fitting name and sorts the results by time. cleanup_old_backups deletes by position in that
 * list, so its sort order decides which archives go. A file that cannot be read as an archive is
 * not listed and is therefore not pruned either.
 */
#include "backup/listing.hpp"

#include "backup/clock.hpp"
#include "backup/zip_reader.hpp"
#include "logging.hpp"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace backup {

namespace fs = std::filesystem;
using error::AppError;
using error::Result;

namespace {
constexpr std::string_view kTarget = "orvanta::backup";

// Compares the files themselves, not the spelling of the paths, so a relative path or a link
// matches too. An error, such as a missing file, counts as different.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}
}  // namespace

std::optional<clock::SysTime> backup_time_of(std::string_view filename) {
    if (!is_backup_name(filename)) return std::nullopt;
    // The name check guarantees at least prefix plus suffix, 15 + 4 characters, so the subtraction
    // cannot wrap. "orvanta_backup_20240131_093000.zip" has 34 characters, which leaves the 15 of
    // "20240131_093000".
    filename = filename.substr(kArchivePrefix.size(), filename.size() - kArchivePrefix.size() - kArchiveSuffix.size());
    return clock::parse_stamp(filename);
}

Result<BackupInfo> validate_backup_zip(const fs::path& path) {
    auto reader = ZipReader::open(path);
    if (!reader) {
        const auto& e = reader.error();
        return error::fail(AppError::other(
            (e.stage == OpenFailure::File ? "Failed to open backup file: " : "Invalid ZIP file: ") + e.message));
    }
    BackupInfo info;
    std::uint64_t count = 0;
    // Walks the entries by name without extracting them, so is_valid says that a database entry
    // exists, not that it opens.
    for (;;) {
        auto entry = reader->next();
        if (!entry) return error::fail(AppError::other("Invalid ZIP file: " + entry.error()));
        if (!*entry) break;
        const ZipEntry& e = **entry;
        // An encrypted entry counts neither as the database nor as an image.
        if (e.encrypted) continue;
        if (e.name == "orvanta.db") info.is_valid = true;
        else if ((e.name.starts_with("images/") || e.name.starts_with("logos/")) && !e.directory) ++count;
    }
    info.filename = path.has_filename() ? path_text(path.filename()) : "";
    // The time comes from the name, not from the file's own dates; without a stamp created_at
    // stays empty.
    if (auto t = backup_time_of(info.filename)) info.created_at = clock::rfc3339(*t);
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return error::fail(AppError::other("Failed to read file metadata: " + ec.message()));
    info.path = path_text(path);
    info.size = size;
    info.image_count = count;
    return info;
}

Result<std::vector<BackupInfo>> list_backups(const fs::path& backup_dir) {
    std::vector<BackupInfo> out;
    std::error_code ec;
    if (!fs::exists(fs::status(backup_dir, ec)) || ec) return out;
    fs::directory_iterator it(backup_dir, ec), end;
    if (ec) return error::fail(AppError::other("Failed to read backup directory: " + ec.message()));
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        // The record holds the name as text, and cleanup_old_backups builds the path to delete
        // from it. A name with invalid bytes would be altered on the way and no longer lead to its
        // file.
        if (!is_valid_utf8(name) || !is_backup_name(name)) continue;
        if (auto info = validate_backup_zip(it->path())) out.push_back(std::move(*info));
    }
    // The times are compared as text, newest first. An empty created_at sorts last, so an archive
    // without a stamp is the first to be pruned.
    std::stable_sort(out.begin(), out.end(),
                     [](const BackupInfo& a, const BackupInfo& b) { return a.created_at > b.created_at; });
    return out;
}

Result<void> cleanup_old_backups(const fs::path& backup_dir, std::uint32_t max_backups,
                                 const std::vector<fs::path>& keep) {
    auto list = list_backups(backup_dir);
    if (!list) return error::fail(list.error());
    // With max_backups 3 and five archives, positions 3 and 4 are up for deletion; 0 is raised to
    // 1. An archive spared by keep is not made up for by deleting another, so more than the limit
    // can remain.
    size_t limit = std::max<std::uint32_t>(max_backups, 1);
    for (size_t i = limit; i < list->size(); ++i) {
        const BackupInfo& info = (*list)[i];
        fs::path p = backup_dir / info.filename;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p, ec))) continue;
        if (std::any_of(keep.begin(), keep.end(), [&](const fs::path& k) { return same_file(k, p); })) continue;
        // An archive that cannot be removed is passed over without an error, and the loop goes on
        // with the next.
        if (fs::remove(p, ec) && !ec) logging::info(kTarget, "Removed old backup: " + logging::quoted(info.filename));
    }
    return {};
}

std::vector<CloudDirectory> detect_cloud_directories(const std::optional<fs::path>& home) {
    std::vector<CloudDirectory> out;
    if (!home || home->empty()) return out;
    struct Candidate {
        const char* folder;
        const char* name;
        const char* provider;
    };
    // iCloud Drive has no folder on this system.
    for (const Candidate& c : {Candidate{"Dropbox", "Dropbox", "dropbox"}, Candidate{"OneDrive", "OneDrive", "onedrive"}}) {
        fs::path p = *home / c.folder;
        std::error_code ec;
        if (fs::exists(p, ec)) out.push_back({c.name, path_text(p), c.provider});
    }
    return out;
}

std::vector<CloudDirectory> detect_cloud_directories() {
    std::optional<fs::path> home;
    // An empty HOME counts as unset and leads to the password database.
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = fs::path(h);
    } else {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf may give -1 for "no fixed limit", hence the default size. pw_dir points into
        // this buffer, so it is copied into home before the buffer goes.
        std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
        passwd pw{}, *res = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) home = fs::path(res->pw_dir);
    }
    return detect_cloud_directories(home);
}

}  // namespace backup
