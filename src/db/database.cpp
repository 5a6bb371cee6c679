#include "db/database.hpp"

#include "db/schema.hpp"
#include "logging.hpp"

#include <system_error>

namespace db {

namespace {
constexpr std::string_view kTarget = "orvanta::db";

// With the write-ahead log, readers and the writer do not block each other: a
// program that keeps the file open for reading (an sqlite3 prompt, a backup
// tool, a backup of our own) never holds up an edit, and an edit never holds up
// a reader. The mode is kept in the file. Every commit stays durable as before
// (synchronous FULL: the log is synced at each commit). A file that cannot be
// switched now (another program holds it, or its file system offers no shared
// memory) stays in its journal mode, in which the program works as well; the
// next start tries again.
void use_write_ahead_log(Connection& conn) {
    auto mode = sqlite::query_scalar<std::string>(conn, "PRAGMA journal_mode = WAL");
    if (!mode) {
        logging::error(kTarget, "The database stays in its journal mode: " + mode.error().message());
        return;
    }
    if (*mode != "wal") {
        logging::info(kTarget, "The database stays in journal mode " + *mode);
        return;
    }
    if (auto r = conn.execute_batch("PRAGMA synchronous = FULL"); !r)
        logging::error(kTarget, "Could not set the database's synchronous level: " + r.error().message());
}
}  // namespace

std::expected<std::filesystem::path, std::string> get_db_path(const std::filesystem::path& app_data_dir) {
    std::error_code ec;
    std::filesystem::create_directories(app_data_dir, ec);
    if (ec) return std::unexpected("Failed to create app data dir: " + ec.message());
    return app_data_dir / kDbFileName;
}

Result<Connection> init_db(const std::filesystem::path& path) {
    auto conn = Connection::open(path);
    if (!conn) return error::fail(conn.error());
    auto version = get_schema_version(*conn);
    if (!version) return error::fail(version.error());
    if (*version < SCHEMA_VERSION) {
        if (auto r = run_migrations(*conn, *version); !r) return error::fail(r.error());
    }
    // After the migration: a failed one leaves the file exactly as it was.
    use_write_ahead_log(*conn);
    if (auto r = conn->execute_batch("PRAGMA foreign_keys = ON;"); !r) return error::fail(r.error());
    return conn;
}

Result<std::int32_t> get_schema_version(Connection& conn) {
    auto has_settings = sqlite::query_scalar<bool>(
        conn, "SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='settings'");
    if (!has_settings) return error::fail(has_settings.error());
    if (!*has_settings) return 0;
    auto v = sqlite::query_scalar<std::int32_t>(conn, "SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'schema_version'");
    if (!v) return 0;
    return *v;
}

Result<void> run_migrations(Connection& conn, std::int32_t from) {
    logging::info(kTarget, "Migrating database from version " + std::to_string(from) + " to " + std::to_string(SCHEMA_VERSION));
    if (auto r = conn.execute_batch("PRAGMA foreign_keys = OFF"); !r) return r;
    if (auto r = conn.execute_batch("BEGIN EXCLUSIVE"); !r) return r;

    auto steps = [&]() -> Result<void> {
        for (int n = 1; n <= SCHEMA_VERSION; ++n)
            if (from < n)
                if (auto r = run_step(conn, n); !r) return r;
        auto rec = conn.execute("INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('schema_version', ?1, datetime('now'))",
                                std::to_string(SCHEMA_VERSION));
        if (!rec) return error::fail(rec.error());
        return {};
    }();
    if (!steps) {
        logging::error(kTarget, "Migration failed, rolling back: " + steps.error().message());
        (void)conn.execute_batch("ROLLBACK");
        return steps;
    }
    if (auto r = conn.execute_batch("COMMIT"); !r) {
        // Nothing is sent after a failed COMMIT; the caller closes the connection,
        // which abandons the open transaction.
        return r;
    }
    logging::info(kTarget, "Database migration completed");
    return {};
}

std::expected<void, std::string> check_replacement(const std::filesystem::path& file,
                                                   const std::filesystem::path& scratch_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(scratch_dir, ec);
    const fs::path copy = scratch_dir / kDbFileName;
    if (!ec) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(copy.native() + suffix, ec);
        fs::copy_file(file, copy, ec);
    }
    if (ec) return std::unexpected("it could not be copied for the check: " + ec.message());
    {
        auto conn = Connection::open(copy.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        if (!conn) return std::unexpected("it does not open: " + conn.error().message());
        auto version = get_schema_version(*conn);
        if (!version) return std::unexpected("it cannot be read: " + version.error().message());
        if (*version <= 0) return std::unexpected(std::string("it is not an Orvanta database (it records no schema version)"));
        if (*version > SCHEMA_VERSION)
            return std::unexpected("it comes from a newer version of Orvanta (schema version " + std::to_string(*version) +
                                   "; this version reads up to " + std::to_string(SCHEMA_VERSION) + ")");
    }
    auto conn = init_db(copy);
    if (!conn) return std::unexpected("it cannot be brought to the current schema: " + conn.error().message());
    auto check = sqlite::query_scalar<std::string>(*conn, "PRAGMA quick_check");
    if (!check) return std::unexpected("its check failed: " + check.error().message());
    if (*check != "ok") return std::unexpected("it is damaged: " + *check);
    return {};
}

}  // namespace db
