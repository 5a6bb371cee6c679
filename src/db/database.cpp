#include "db/database.hpp"

#include "db/schema.hpp"
#include "logging.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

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

bool is_storage_failure(std::string_view message) {
    for (std::string_view sign : {"database or disk is full", "disk I/O error", "No space left on device",
                                  "Input/output error", "Disk quota exceeded"})
        if (message.find(sign) != std::string_view::npos) return true;
    return false;
}

namespace {

// One entry of a database's schema (a table, index, trigger or view), its
// statement with runs of white space made one space.
struct SchemaEntry {
    std::string type, table, sql;
    std::vector<std::pair<std::string, std::string>> columns;  // tables: name and declared type, in order
};
using Schema = std::map<std::string, SchemaEntry>;

std::string squeeze(std::string_view sql) {
    std::string out;
    bool space = false;
    for (char c : sql) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// The entries the engine keeps for itself (their names begin with "sqlite_")
// are left out: they follow from the others.
Result<Schema> read_schema(Connection& conn) {
    auto rows = sqlite::query_all(
        conn,
        "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
        [](const sqlite::Row& r) { return sqlite::read_columns<std::string, std::string, std::string, std::string>(r); });
    if (!rows) return error::fail(rows.error());
    Schema schema;
    for (auto& [type, name, table, sql] : *rows) {
        SchemaEntry e{type, table, squeeze(sql), {}};
        if (type == "table") {
            auto columns = sqlite::query_all(
                conn, "SELECT name, type FROM pragma_table_info(?1) ORDER BY cid",
                [](const sqlite::Row& r) { return sqlite::read_columns<std::string, std::string>(r); }, name);
            if (!columns) return error::fail(columns.error());
            for (auto& [column, declared] : *columns) e.columns.emplace_back(std::move(column), std::move(declared));
        }
        schema.emplace(name, std::move(e));
    }
    return schema;
}

// The schema of a database this version creates, made once in memory.
const Result<Schema>& current_schema() {
    static const Result<Schema> schema = []() -> Result<Schema> {
        auto conn = Connection::open(std::string(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                                   SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX);
        if (!conn) return error::fail(conn.error());
        if (auto r = run_migrations(*conn, 0); !r) return error::fail(r.error());
        return read_schema(*conn);
    }();
    return schema;
}

std::string quoted_name(const std::string& name) { return logging::quoted(name, 80); }

// Code the file would run at the program's writes or reads: a trigger or a view
// that this version does not create.
std::optional<std::string> foreign_code(const Schema& archived, const Schema& current) {
    for (const auto& [name, e] : archived) {
        if (e.type != "trigger" && e.type != "view") continue;
        auto ours = current.find(name);
        if (ours != current.end() && ours->second.type == e.type && ours->second.sql == e.sql) continue;
        return "it holds a " + e.type + " " + quoted_name(name) +
               " that Orvanta does not create; a restored database must not run code of its own";
    }
    return std::nullopt;
}

// What a file that migrated lacks or holds differently from this version's
// database; tables and indexes of its own on tables of its own are left alone.
std::optional<std::string> schema_difference(const Schema& archived, const Schema& current) {
    if (auto code = foreign_code(archived, current)) return code;
    for (const auto& [name, ours] : current) {
        if (ours.type != "table") continue;
        auto it = archived.find(name);
        if (it == archived.end() || it->second.type != "table") return "it lacks the table " + quoted_name(name);
        const auto& theirs = it->second.columns;
        for (const auto& [column, declared] : ours.columns) {
            auto c = std::find_if(theirs.begin(), theirs.end(), [&](const auto& t) { return t.first == column; });
            if (c == theirs.end()) return "its table " + quoted_name(name) + " lacks the column " + quoted_name(column);
            if (c->second != declared)
                return "the column " + quoted_name(name + "." + column) + " is declared " + quoted_name(c->second) +
                       ", not " + quoted_name(declared);
        }
        for (const auto& [column, declared] : theirs)
            if (std::none_of(ours.columns.begin(), ours.columns.end(), [&](const auto& o) { return o.first == column; }))
                return "its table " + quoted_name(name) + " has a column " + quoted_name(column) +
                       " that Orvanta does not create";
        if (it->second.sql != ours.sql)
            return "its table " + quoted_name(name) + " is defined differently from Orvanta's (its constraints differ)";
    }
    for (const auto& [name, ours] : current) {
        if (ours.type != "index") continue;
        auto it = archived.find(name);
        if (it == archived.end() || it->second.type != "index") return "it lacks the index " + quoted_name(name);
        if (it->second.sql != ours.sql) return "its index " + quoted_name(name) + " is defined differently from Orvanta's";
    }
    for (const auto& [name, e] : archived) {
        if (e.type == "table" && !current.contains(name) && e.sql.starts_with("CREATE VIRTUAL"))
            return "it holds a virtual table " + quoted_name(name) + " that Orvanta does not create";
        if (e.type == "index" && !current.contains(name) && current.contains(e.table))
            return "it holds an index " + quoted_name(name) + " on the table " + quoted_name(e.table) +
                   " that Orvanta does not create";
    }
    return std::nullopt;
}

}  // namespace

std::expected<void, Refusal> check_replacement(const std::filesystem::path& file,
                                               const std::filesystem::path& scratch_dir) {
    namespace fs = std::filesystem;
    auto refuse = [](std::string why) {
        const bool storage = is_storage_failure(why);
        return std::unexpected(Refusal{std::move(why), storage});
    };
    const auto& current = current_schema();
    if (!current) return refuse("this version's own schema could not be read: " + current.error().message());
    std::error_code ec;
    fs::create_directories(scratch_dir, ec);
    const fs::path copy = scratch_dir / kDbFileName;
    if (!ec) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(copy.native() + suffix, ec);
        fs::copy_file(file, copy, ec);
    }
    if (ec) return refuse("it could not be copied for the check: " + ec.message());
    {
        auto conn = Connection::open(copy.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        if (!conn) return refuse("it does not open: " + conn.error().message());
        auto version = get_schema_version(*conn);
        if (!version) return refuse("it cannot be read: " + version.error().message());
        if (*version <= 0) return refuse(std::string("it is not an Orvanta database (it records no schema version)"));
        if (*version > SCHEMA_VERSION)
            return refuse("it comes from a newer version of Orvanta (schema version " + std::to_string(*version) +
                          "; this version reads up to " + std::to_string(SCHEMA_VERSION) + ")");
        // Before the migration, whose writes would run them.
        auto before = read_schema(*conn);
        if (!before) return refuse("it cannot be read: " + before.error().message());
        if (auto code = foreign_code(*before, *current)) return refuse(*code);
    }
    auto conn = init_db(copy);
    if (!conn) return refuse("it cannot be brought to the current schema: " + conn.error().message());
    auto check = sqlite::query_scalar<std::string>(*conn, "PRAGMA integrity_check");
    if (!check) return refuse("its check failed: " + check.error().message());
    if (*check != "ok") return refuse("it is damaged: " + *check);
    auto migrated = read_schema(*conn);
    if (!migrated) return refuse("it cannot be read: " + migrated.error().message());
    if (auto difference = schema_difference(*migrated, *current)) return refuse(*difference);
    return {};
}

}  // namespace db
