#include "backup/restore.hpp"

#include "backup/clock.hpp"
#include "backup/files.hpp"
#include "backup/listing.hpp"
#include "backup/zip_reader.hpp"
#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "logging.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace backup {

namespace fs = std::filesystem;
using error::AppError;
using error::Result;

namespace {

constexpr std::string_view kTarget = "orvanta::backup";
constexpr std::string_view kStagingDir = ".restore_staging";
constexpr std::string_view kDbEntry = "orvanta.db";
constexpr std::string_view kCheckFolderPrefix = ".restore_check-";
constexpr std::string_view kNoValidDatabase = "Backup file does not contain a valid database";

std::string quoted(const fs::path& p) { return logging::quoted(p.string(), logging::kWhole); }

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// The part of an entry name after its folder prefix, as a path that stays
// inside that folder; nullopt for an empty rest, a rooted one or one with "..".
std::optional<fs::path> safe_relative(std::string_view rest) {
    if (rest.empty() || rest.front() == '/') return std::nullopt;
    fs::path p{std::string(rest)};
    if (p.has_root_path()) return std::nullopt;
    bool any = false;
    for (const auto& part : p) {
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") any = true;
    }
    if (!any) return std::nullopt;
    return p;
}

// Streams the current entry into a new file, never following a link at the target.
std::expected<void, std::string> extract_entry(ZipReader& reader, const fs::path& target, std::uint64_t cap) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    auto fail = [&](std::string m) -> std::expected<void, std::string> {
        ::close(fd);
        return std::unexpected(std::move(m));
    };
    std::vector<char> buf(256 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        auto n = reader.read(buf.data(), buf.size());
        if (!n) return fail(n.error());
        if (*n == 0) break;
        total += *n;
        if (total > cap) return fail("entry expands beyond " + std::to_string(cap) + " bytes");
        for (size_t done = 0; done < *n;) {
            ssize_t w = ::write(fd, buf.data() + done, *n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(std::strerror(errno));
            }
            done += static_cast<size_t>(w);
        }
    }
    if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

// The extracted file must be an SQLite database that the start opens: one of
// ours, which opens and migrates (checked on a copy in `scratch`, removed after).
std::expected<void, db::Refusal> check_database(const fs::path& path, const fs::path& scratch) {
    static constexpr std::string_view kMagic{"SQLite format 3\0", 16};
    char header[100];
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::string why = std::strerror(errno);
        return std::unexpected(db::Refusal{why, db::is_storage_failure(why)});
    }
    ssize_t n = ::read(fd, header, sizeof header);
    const int read_errno = errno;
    ::close(fd);
    if (n < 0) {
        std::string why = std::strerror(read_errno);
        return std::unexpected(db::Refusal{why, db::is_storage_failure(why)});
    }
    if (n != ssize_t(sizeof header) || std::string_view(header, 16) != kMagic)
        return std::unexpected(db::Refusal{"not an SQLite database file"});
    auto checked = db::check_replacement(path, scratch);
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return checked;
}

// The error of a check that failed for the disk's sake, not the backup's.
constexpr std::string_view kStorageFailure =
    "The backup could not be checked, as the disk of the data folder is full or failing";

// Renames that can be undone in reverse order.
class Swap {
public:
    explicit Swap(const std::function<void(int)>& on_step) : on_step_(on_step) {}
    bool move(const fs::path& from, const fs::path& to, std::error_code& ec) {
        step();
        fs::rename(from, to, ec);
        if (ec) return false;
        done_.push_back({from, to});
        return true;
    }
    void step() {
        if (on_step_) on_step_(steps_);
        ++steps_;
    }
    void undo() {
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            std::error_code ec;
            fs::rename(it->second, it->first, ec);
        }
        done_.clear();
    }

private:
    const std::function<void(int)>& on_step_;
    int steps_ = 0;
    std::vector<std::pair<fs::path, fs::path>> done_;
};

// One thing the swap moves: where it lives, where it is parked meanwhile and
// where its restored version waits (none for the database's journal files).
struct SwapItem {
    fs::path live, parked;
    std::optional<fs::path> staged;
};

// Left beside the parked files when the swap fills a place that was empty.
fs::path empty_note(const SwapItem& item) { return item.parked.native() + ".was-empty"; }

// In the order the swap moves them.
std::vector<SwapItem> swap_items(const fs::path& staging, const fs::path& db_path, const fs::path& images_dir,
                                 const fs::path& logos_dir) {
    const fs::path prev = staging / "previous";
    std::vector<SwapItem> items;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        fs::path sibling = db_path.native() + suffix;
        items.push_back({sibling, prev / sibling.filename(), std::nullopt});
    }
    items.push_back({db_path, prev / db_path.filename(), staging / kDbEntry});
    items.push_back({images_dir, prev / "images", staging / "images"});
    items.push_back({logos_dir, prev / "logos", staging / "logos"});
    return items;
}

// Whether every restored item has been moved into place (the parked files are
// then the previous ones, waiting for the restored database's first open).
bool swap_finished(const std::vector<SwapItem>& items) {
    for (const auto& item : items) {
        if (!item.staged) continue;
        if (present(*item.staged)) return false;
        if (present(item.parked) && !present(item.live)) return false;
    }
    return true;
}

// Undoes a swap, whole or in part: what stands in a place whose previous file is
// parked goes back to the staging folder, and the parked file returns; a place
// the swap found empty (it left a note) and filled is emptied again. The
// journal files beside the database that have no parked version are the
// restored database's once it has been opened (`restored_opened`), and go too.
// True when nothing of the user's is left only in the staging folder.
bool put_back(const fs::path& staging, const std::vector<SwapItem>& items, bool restored_opened) {
    bool all_home = true, moved = false;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        std::error_code ec;
        const fs::path aside = it->staged ? *it->staged : staging / ("restored" + it->live.filename().native());
        if (!present(it->parked)) {
            if (it->staged && present(empty_note(*it)) && present(it->live) && !present(*it->staged)) {
                fs::rename(it->live, *it->staged, ec);
                moved = true;
            } else if (!it->staged && restored_opened && present(it->live)) {
                if (!present(aside)) fs::rename(it->live, aside, ec);
                if (ec || present(it->live)) all_home = false;
                moved = true;
            }
            continue;
        }
        moved = true;
        if (present(it->live)) {
            if (!present(aside)) fs::rename(it->live, aside, ec);
            if (ec || present(it->live)) {
                all_home = false;
                continue;
            }
        }
        fs::rename(it->parked, it->live, ec);
        if (ec) all_home = false;
    }
    if (moved && all_home) logging::info(kTarget, "Put back the files from before the restore");
    return all_home;
}

// Writes the rows that the database's write-ahead log holds (after a crash, the
// last ones committed) into the database file itself, so that a copy of the file
// alone holds them. A file the engine cannot read is left as it is; its copy is
// then of its bytes as they are.
void fold_write_ahead_log(const fs::path& db_path) {
    auto checkpoint = [&]() -> Result<void> {
        auto conn = db::sqlite::Connection::open(db_path.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        if (!conn) return error::fail(conn.error());
        // A first read finds the log; a checkpoint before it does nothing.
        if (auto r = db::sqlite::query_scalar<std::int64_t>(*conn, "SELECT COUNT(*) FROM sqlite_master"); !r)
            return error::fail(r.error());
        // Its first column is 1 when another connection kept it from finishing.
        auto busy = db::sqlite::query_scalar<int>(*conn, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (!busy) return error::fail(busy.error());
        if (*busy != 0) return error::fail(AppError::other("the file is in use"));
        return {};
    }();
    if (!checkpoint)
        logging::error(kTarget, "Could not bring the write-ahead log into " + quoted(db_path) +
                                    " before the safety copy: " + checkpoint.error().message());
}

struct Staged {
    fs::path dir, db, images, logos;
};

// Extracts every entry into the staging folder. The error is the log line.
std::expected<void, std::string> extract_all(ZipReader& reader, const Staged& st, const RestoreLimits& limits) {
    bool have_db = false;
    for (;;) {
        auto next = reader.next();
        if (!next) return std::unexpected("Failed to extract files: " + next.error());
        if (!*next) break;
        const ZipEntry& e = **next;
        if (e.encrypted) continue;  // cannot be opened
        if (e.name == kDbEntry) {
            if (have_db) continue;
            if (auto r = extract_entry(reader, st.db, limits.max_entry_bytes); !r)
                return std::unexpected("Failed to extract database: Failed to read DB from ZIP: " + r.error());
            have_db = true;
            continue;
        }
        const fs::path* folder = nullptr;
        std::string_view rest;
        if (e.name.starts_with("images/")) folder = &st.images, rest = std::string_view(e.name).substr(7);
        else if (e.name.starts_with("logos/")) folder = &st.logos, rest = std::string_view(e.name).substr(6);
        if (!folder || e.directory || e.symlink) continue;
        auto rel = safe_relative(rest);
        if (!rel) {
            logging::error(kTarget, "Skipped unsafe entry name: " + logging::quoted(e.name));
            continue;
        }
        if (auto r = extract_entry(reader, *folder / *rel, limits.max_entry_bytes); !r)
            return std::unexpected("Failed to extract " + logging::quoted(e.name) + ": " + r.error());
    }
    if (!have_db) return std::unexpected(std::string("Failed to extract database: DB not found in ZIP: no entry named orvanta.db"));
    if (auto r = check_database(st.db, st.dir / "check"); !r)
        return std::unexpected(r.error().storage
                                   ? std::string(kStorageFailure) + ": " + r.error().why
                                   : "Failed to extract database: the restored database does not open: " + r.error().why);
    return {};
}

// Moves the current database (with its journal siblings) and folders aside and
// the staged ones into place; undoes every step on a failure.
std::expected<void, std::string> swap_in(const Staged& st, const fs::path& db_path, const fs::path& images_dir,
                                         const fs::path& logos_dir, const std::function<void(int)>& on_step) {
    const fs::path prev = st.dir / "previous";
    std::error_code ec;
    fs::create_directories(prev, ec);
    if (!ec) fs::create_directories(db_path.parent_path(), ec);
    if (ec) return std::unexpected("Failed to create DB directory: " + ec.message());
    Swap swap(on_step);
    bool ok = true;
    for (const auto& item : swap_items(st.dir, db_path, images_dir, logos_dir)) {
        if (item.staged && !present(item.live)) {
            if (auto w = files::write_replace(empty_note(item), ""); !w) {
                ok = false;
                ec = std::make_error_code(std::errc::io_error);
            }
        }
        if (ok && present(item.live) && !swap.move(item.live, item.parked, ec)) ok = false;
        if (ok && item.staged && !swap.move(*item.staged, item.live, ec)) ok = false;
        if (!ok) break;
    }
    if (!ok) {
        swap.undo();
        return std::unexpected("Failed to put the restored files in place: " + ec.message());
    }
    swap.step();
    return {};
}

// The archive's database, extracted into a scratch folder in the data folder,
// must be one that the start opens. The error is the command's.
Result<void> check_archive_database(const fs::path& app_data_dir, const fs::path& archive) {
    std::string scratch_name = (app_data_dir / (std::string(kCheckFolderPrefix) + "XXXXXX")).native();
    if (!::mkdtemp(scratch_name.data())) {
        const std::string why = std::strerror(errno);
        return error::fail(AppError::other(
            (db::is_storage_failure(why) ? std::string(kStorageFailure) : "Failed to check the backup's database") + ": " + why));
    }
    const fs::path scratch(scratch_name);
    struct Remove {
        const fs::path& dir;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } remove{scratch};
    auto reader = ZipReader::open(archive);
    if (!reader) return error::fail(AppError::other("Invalid ZIP file: " + reader.error().message));
    for (;;) {
        auto next = reader->next();
        if (!next) return error::fail(AppError::other("Invalid ZIP file: " + next.error()));
        if (!*next) break;
        if ((*next)->encrypted || (*next)->name != kDbEntry) continue;
        const fs::path extracted = scratch / "archived.db";
        if (auto r = extract_entry(*reader, extracted, RestoreLimits{}.max_entry_bytes); !r) {
            if (db::is_storage_failure(r.error()))
                return error::fail(AppError::other(std::string(kStorageFailure) + ": " + r.error()));
            return error::fail(AppError::invalid_input(std::string(kNoValidDatabase) + ": it cannot be read: " + r.error()));
        }
        if (auto r = check_database(extracted, scratch / "check"); !r) {
            if (r.error().storage)
                return error::fail(AppError::other(std::string(kStorageFailure) + ": " + r.error().why));
            return error::fail(AppError::invalid_input(std::string(kNoValidDatabase) + ": " + r.error().why));
        }
        return {};
    }
    return error::fail(AppError::invalid_input(std::string(kNoValidDatabase)));
}

void reached(const RestoreLimits& limits, std::string_view step) {
    if (limits.at_step) limits.at_step(step);
}

// Scratch folders of checks that an earlier run did not finish (it was killed
// inside one): only one program works on the data folder, so none is in use.
void remove_stale_check_folders(const fs::path& app_data_dir) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(app_data_dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().native().starts_with(kCheckFolderPrefix)) stale.push_back(it->path());
    for (const auto& dir : stale) {
        fs::remove_all(dir, ec);
        if (ec) logging::error(kTarget, "Could not remove the check folder " + quoted(dir) + ": " + ec.message());
        else logging::info(kTarget, "Removed the check folder " + quoted(dir) + " left by an earlier run");
    }
}

// The restored files are in place and the previous ones parked: the restored
// database must open (and migrate) as the start opens it before the parked
// files go. When it does not, they are put back. The marker goes either way.
void settle_swap(const fs::path& staging, const fs::path& db_path, const fs::path& images_dir,
                 const fs::path& logos_dir, const fs::path& marker, const std::string& archive,
                 const RestoreLimits& limits, RestoreReport& report) {
    if (limits.before_first_open) limits.before_first_open();
    auto opened = db::init_db(db_path);
    std::error_code ec;
    if (opened) {
        opened = db::sqlite::Connection();  // closed: the start opens it again
        reached(limits, "opened");
        // The marker goes first: while the parked files are there, a start that
        // finds them finishes this step again; a marker without them would have
        // that start restore once more and copy the restored data over the
        // safety copy of the user's own.
        remove_quietly(marker);
        reached(limits, "marker removed");
        fs::remove_all(staging, ec);
        reached(limits, "parked files removed");
        logging::info(kTarget, "Restore completed successfully from: " + archive);
        report.restored = true;
        return;
    }
    const std::string why = "The restored database does not open: " + opened.error().to_string();
    remove_quietly(marker);
    reached(limits, "marker removed");
    if (!put_back(staging, swap_items(staging, db_path, images_dir, logos_dir), true)) {
        report.failure = why + "; the files from before the restore could not be put back and stay in " + quoted(staging);
        logging::error(kTarget, *report.failure);
        return;
    }
    fs::remove_all(staging, ec);
    report.failure = why + "; the database, images and logos from before the restore are back in place";
    logging::error(kTarget, *report.failure);
}

}  // namespace

Result<RestoreResult> mark_pending_restore(const fs::path& app_data_dir, const std::string& backup_path) {
    auto info = validate_backup_zip(fs::path(backup_path));
    if (!info) return error::fail(info.error());
    if (!info->is_valid) return error::fail(AppError::invalid_input(std::string(kNoValidDatabase)));
    if (auto r = check_archive_database(app_data_dir, fs::path(backup_path)); !r) return error::fail(r.error());
    std::string text;
    try {
        models::json::Json marker = models::json::Json::object();
        marker["backup_path"] = backup_path;
        marker["requested_at"] = clock::rfc3339(std::chrono::system_clock::now());
        text = marker.dump(2);
    } catch (const std::exception& e) {
        return error::fail(AppError::other(std::string("Failed to serialize pending restore: ") + e.what()));
    }
    if (auto w = files::write_replace(app_data_dir / kPendingRestoreFile, text); !w)
        return error::fail(AppError::other("Failed to write pending_restore.json: " + w.error()));
    return RestoreResult{true, std::string(kRestoreMessage)};
}

std::optional<fs::path> pending_restore_archive(const fs::path& app_data_dir) {
    auto text = files::read_all(app_data_dir / kPendingRestoreFile);
    if (!text) return std::nullopt;
    auto j = models::json::Json::parse(*text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    auto it = j.find("backup_path");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return fs::path(it->get<std::string>());
}

bool restore_left_files_parked(const fs::path& app_data_dir) {
    return present(app_data_dir / kStagingDir / "previous");
}

RestoreReport execute_pending_restore(const fs::path& app_data_dir, const fs::path& db_path, const fs::path& images_dir,
                                      const fs::path& logos_dir, const RestoreLimits& limits) {
    RestoreReport report;
    const fs::path marker = app_data_dir / kPendingRestoreFile;
    const fs::path staging = app_data_dir / kStagingDir;
    std::error_code ec;
    remove_stale_check_folders(app_data_dir);
    // First of all, an earlier start that ended inside the swap or before the
    // restored database's first open.
    if (present(staging)) {
        const auto items = swap_items(staging, db_path, images_dir, logos_dir);
        if (present(staging / "previous") && swap_finished(items)) {
            const auto archive = pending_restore_archive(app_data_dir);
            settle_swap(staging, db_path, images_dir, logos_dir, marker, archive ? quoted(*archive) : "the archive",
                        limits, report);
            if (report.restored) report.archive = archive;
            return report;
        }
        if (!put_back(staging, items, false)) {
            report.failure = "An interrupted restore left files in " + quoted(staging) +
                             " that could not be put back; they stay there";
            logging::error(kTarget, *report.failure);
            return report;
        }
        fs::remove_all(staging, ec);
    }
    if (!fs::exists(fs::status(marker, ec)) || ec) return report;
    logging::info(kTarget, "Found pending restore, executing...");
    auto stop = [&](const std::string& message) {
        logging::error(kTarget, message);
        remove_quietly(marker);
        report.failure = message;
        return report;
    };

    auto text = files::read_all(marker);
    if (!text) return stop("Failed to read pending_restore.json: " + text.error());
    models::json::Json parsed;
    try {
        parsed = models::json::Json::parse(*text);
    } catch (const std::exception& e) {
        return stop(std::string("Failed to parse pending_restore.json: ") + e.what());
    }
    if (!parsed.is_object() || !parsed.contains("backup_path") || !parsed["backup_path"].is_string())
        return stop("No backup_path in pending_restore.json");
    const fs::path archive(parsed["backup_path"].get<std::string>());
    if (!fs::exists(fs::status(archive, ec)) || ec) return stop("Backup file not found: " + quoted(archive));

    const fs::path safety = app_data_dir / kSafetyCopyFile;
    if (present(db_path)) {
        fold_write_ahead_log(db_path);
        fs::copy_file(db_path, safety, fs::copy_options::overwrite_existing, ec);
        if (ec) return stop("Failed to create safety backup: " + ec.message());
        logging::info(kTarget, "Created safety backup at " + quoted(safety));
    }
    reached(limits, "safety copy made");

    auto reader = ZipReader::open(archive);
    if (!reader)
        return stop((reader.error().stage == OpenFailure::File ? "Failed to open backup ZIP: "
                                                               : "Failed to read backup ZIP: ") +
                    reader.error().message);

    Staged st;
    st.dir = staging;
    fs::remove_all(st.dir, ec);
    st.db = st.dir / kDbEntry;
    st.images = st.dir / "images";
    st.logos = st.dir / "logos";
    fs::create_directories(st.images, ec);
    if (!ec) fs::create_directories(st.logos, ec);
    if (ec) return stop("Failed to create restore staging folder: " + ec.message());

    auto result = extract_all(*reader, st, limits);
    if (result) reached(limits, "extracted");
    if (result) result = swap_in(st, db_path, images_dir, logos_dir, limits.on_swap_step);
    const auto items = swap_items(st.dir, db_path, images_dir, logos_dir);
    if (result && swap_finished(items)) {
        // The safety copy is kept: the next restore replaces it.
        settle_swap(st.dir, db_path, images_dir, logos_dir, marker, quoted(archive), limits, report);
        if (report.restored) report.archive = archive;
        return report;
    }
    if (!put_back(st.dir, items, false)) {
        // An undo that failed: the parked files are kept where they are, with the marker.
        report.failure = (result ? std::string() : result.error() + "; ") + "files parked in " + quoted(st.dir) +
                         " could not be put back; they stay there";
        logging::error(kTarget, *report.failure);
        return report;
    }
    fs::remove_all(st.dir, ec);
    if (!result) return stop(result.error());  // the safety copy stays
    return stop("The restored files could not all be put in place");
}

std::optional<RestoreNotice> restore_notice(const RestoreReport& report, const fs::path& app_data_dir) {
    if (!report.restored) return std::nullopt;
    RestoreNotice notice;
    const std::string name = report.archive ? path_text(report.archive->filename()) : std::string();
    if (auto at = backup_time_of(name)) {
        const std::time_t t = std::chrono::system_clock::to_time_t(*at);
        std::tm local{};
        localtime_r(&t, &local);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min);
        notice.backup_time = text;
    } else {
        notice.backup_time = name.empty() ? std::string("所选") : name;
    }
    notice.message = "已恢复 " + notice.backup_time + " 的备份";
    const fs::path safety = app_data_dir / kSafetyCopyFile;
    if (present(safety)) {
        notice.safety_copy = safety;
        notice.detail = "恢复前的数据库已另存为 " + path_text(safety);
    } else {
        notice.detail = "恢复前没有数据库，未另存副本";
    }
    return notice;
}

}  // namespace backup
