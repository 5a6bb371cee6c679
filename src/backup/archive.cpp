#include "backup/archive.hpp"

#include "logging.hpp"

#include "backup/clock.hpp"
#include "db/sqlite.hpp"

#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace backup {

namespace fs = std::filesystem;
using error::AppError;
using error::Result;

namespace {

constexpr std::uint64_t kMaxEntrySize = 0xFFFFFFFFull;  // entries are never ZIP64
constexpr int kMaxDepth = 512;

// One backup at a time in this process: the scheduler and backup-now share
// archive and temporary names when they start in the same second.
std::mutex& backup_mutex() {
    static std::mutex m;
    return m;
}

// Set at the program's end: a backup still running stops at its next step and
// removes what it had written.
std::atomic<bool> g_cancelled{false};

Result<void> fail_other(std::string m) { return error::fail(AppError::other(std::move(m))); }

class ZipWriter {
public:
    explicit ZipWriter(zip_t* za) : za_(za) {}
    ~ZipWriter() {
        if (za_) zip_discard(za_);  // removes the unfinished temporary file
    }
    zip_t* get() const { return za_; }
    std::string error() const { return zip_strerror(za_); }
    // Finishes the archive (renames the temporary file into place).
    Result<void> close() {
        if (zip_close(za_) != 0) return fail_other("Failed to finish ZIP: " + error());
        za_ = nullptr;
        return {};
    }

private:
    zip_t* za_;
};

struct EntrySettings {
    clock::DosTime mtime;
};

// Opens the file to learn that it can be read and how large it is; the bytes
// are streamed from the path when the archive is finished.
Result<std::uint64_t> check_source(const fs::path& path, const std::string& open_msg, const std::string& size_msg) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error::fail(AppError::other(open_msg + std::strerror(errno)));
    struct stat st {};
    int rc = fstat(fd, &st);
    int err = errno;
    ::close(fd);
    if (rc != 0) return error::fail(AppError::other(open_msg + std::strerror(err)));
    if (static_cast<std::uint64_t>(st.st_size) > kMaxEntrySize)
        return error::fail(AppError::other(size_msg + "entry larger than 4 GiB - 1 byte"));
    return static_cast<std::uint64_t>(st.st_size);
}

Result<void> add_entry(ZipWriter& zw, const std::string& name, const fs::path& source, const EntrySettings& s,
                       const std::string& add_msg) {
    zip_t* za = zw.get();
    zip_source_t* src = zip_source_file(za, source.c_str(), 0, -1);
    // The failure names the entry: one odd file must not leave the user guessing.
    const auto failed = [&] { return fail_other(add_msg + zw.error() + " (" + logging::quoted(name) + ")"); };
    if (!src) return failed();
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        zip_source_free(src);
        return failed();
    }
    auto i = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(za, i, s.mtime.time, s.mtime.date, 0) != 0 ||
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0)
        return failed();
    return {};
}

// Depth first, each folder in the order the file system lists it; symbolic
// links are not descended into; unreadable paths are passed over.
Result<void> add_tree(ZipWriter& zw, const fs::path& dir, const std::string& name_prefix, const EntrySettings& s,
                      std::uint64_t& count, int depth) {
    if (depth > kMaxDepth) return {};
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::string name = name_prefix + path_text(p.filename());
        std::error_code sec;
        auto link_status = it->symlink_status(sec);
        if (sec) continue;
        if (fs::is_directory(link_status)) {
            if (auto r = add_tree(zw, p, name + "/", s, count, depth + 1); !r) return r;
            continue;
        }
        auto target = fs::status(p, sec);  // follows a link to its target
        if (sec || !fs::is_regular_file(target)) continue;
        if (auto c = check_source(p, "Failed to open file: ", "Failed to write file to ZIP: "); !c)
            return error::fail(c.error());
        if (auto r = add_entry(zw, name, p, s, "Failed to add file to ZIP: "); !r) return r;
        ++count;
    }
    return {};
}

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

Result<BackupResult> perform_backup(const fs::path& db_path, const fs::path& backup_dir, const fs::path& images_dir,
                                    const fs::path& logos_dir) {
    auto started = std::chrono::steady_clock::now();
    std::lock_guard one_at_a_time(backup_mutex());
    if (g_cancelled.load()) return error::fail(AppError::other("No backup is made: the program is ending"));

    std::error_code ec;
    fs::create_directories(backup_dir, ec);
    if (ec) return error::fail(AppError::other("Failed to create backup directory: " + ec.message()));

    // A backup of this process that finished within this same second owns the
    // name: wait for the next second rather than replace it.
    std::string stamp;
    fs::path archive_path;
    for (int attempt = 0;; ++attempt) {
        auto now = std::chrono::system_clock::now();
        stamp = clock::stamp(now);
        archive_path = backup_dir / (std::string(kArchivePrefix) + stamp + std::string(kArchiveSuffix));
        if (attempt == 2 || !fs::exists(archive_path, ec)) break;
        std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(5));
    }

    auto conn = db::sqlite::Connection::open(
        db_path.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
    if (!conn) return error::fail(AppError::other("Failed to open database for backup: " + conn.error().message()));

    sqlite3_progress_handler(conn->raw(), 1000, [](void*) { return g_cancelled.load() ? 1 : 0; }, nullptr);
    fs::path temp_path = backup_dir / ("_temp_backup_" + stamp + ".db");
    {
        // The target is bound, never spliced into the statement text.
        auto vacuum = [&]() -> Result<void> {
            auto st = conn->prepare("VACUUM INTO ?1");
            if (!st) return error::fail(st.error());
            if (auto b = st->bind(1, std::string_view(temp_path.native())); !b) return b;
            return st->run();
        }();
        if (!vacuum) {
            remove_quietly(temp_path);
            return error::fail(AppError::other("VACUUM INTO failed: " + vacuum.error().message()));
        }
    }
    *conn = db::sqlite::Connection{};

    int zerr = 0;
    zip_t* za = zip_open(archive_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, zerr);
        std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        remove_quietly(temp_path);
        return error::fail(AppError::other("Failed to create backup ZIP: " + text));
    }
    ZipWriter zw(za);
    zip_register_cancel_callback_with_state(za, [](zip_t*, void*) { return g_cancelled.load() ? 1 : 0; }, nullptr, nullptr);
    EntrySettings settings{clock::dos_time(std::chrono::system_clock::now())};

    auto body = [&]() -> Result<std::uint64_t> {
        if (auto c = check_source(temp_path, "Failed to read temp db: ", "Failed to write db to ZIP: "); !c)
            return error::fail(c.error());
        if (auto r = add_entry(zw, "orvanta.db", temp_path, settings, "Failed to add db to ZIP: "); !r)
            return error::fail(r.error());
        std::uint64_t count = 0;
        for (auto [dir, prefix] : {std::pair{&images_dir, "images/"}, std::pair{&logos_dir, "logos/"}}) {
            std::error_code dec;
            if (!fs::is_directory(*dir, dec)) continue;
            if (auto r = add_tree(zw, *dir, prefix, settings, count, 0); !r) return error::fail(r.error());
        }
        if (auto r = zw.close(); !r) return error::fail(r.error());
        return count;
    }();
    remove_quietly(temp_path);
    if (!body) return error::fail(body.error());

    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    BackupResult result;
    result.success = true;
    result.message = std::string(kSuccessMessage);
    result.backup_path = path_text(archive_path);
    result.duration_ms = static_cast<std::uint64_t>(elapsed.count());
    result.image_count = *body;
    return result;
}

void cancel_running_backups() { g_cancelled.store(true); }

}  // namespace backup
