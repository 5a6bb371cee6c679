// Fuzz target of the restore check. An input is the bytes of the database file
// that a backup archive offers. Whatever the check lets through must open as the
// start opens it, and every command of the table, called with well-formed
// arguments, must answer on it without an engine error that the same call does
// not meet on a database this version creates (errors that follow from the rows
// alone, such as an id that names nothing, are not counted).
//
// Built with -DORVANTA_BUILD_FUZZ_GXX=ON. Under libFuzzer (ORVANTA_FUZZ_LIBFUZZER
// defined) the entry point is all; otherwise main() replays files given as
// arguments, or, given "--seconds N", mutates databases of its own at the level
// of their schema and pages (see README.md) for that long and prints what it tried.

#include "backup/scheduler.hpp"
#include "commands/fixture.hpp"
#include "db/database.hpp"
#include "logging.hpp"
#include "runtime.hpp"
#include "state.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path work_dir() {
    static const fs::path dir = [] {
        std::string name = (fs::temp_directory_path() / "orvanta-fuzz-XXXXXX").native();
        if (!::mkdtemp(name.data())) std::abort();
        return fs::path(name);
    }();
    return dir;
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string read_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Commands that wait for the network or a desktop program say nothing about the file.
bool skipped(std::string_view name) {
    return name.find("ai") != std::string_view::npos || name.starts_with("reveal") || name.starts_with("select") ||
           name.starts_with("open") || name.find("backup") != std::string_view::npos;
}

// Each command's answer on the database file at `db` (opened as the start does):
// true where the answer is an engine error.
std::map<std::string, bool> engine_errors(const fs::path& data) {
    auto conn = db::init_db(data / "orvanta.db");
    if (!conn) {
        std::fprintf(stderr, "a file the check let through does not open: %s\n", conn.error().to_string().c_str());
        std::abort();
    }
    testing_support::FakePlatform platform(data);
    runtime::Runtime rt(2);
    commands::Context ctx;
    ctx.state = std::make_shared<state::AppState>(std::move(*conn));
    ctx.scheduler = std::make_shared<backup::scheduler::BackupScheduler>(data);
    ctx.platform = &platform;
    ctx.runtime = &rt;
    ctx.paths = {data, data / "orvanta.db", data / "images", data / "logos"};
    std::map<std::string, bool> out;
    for (const auto& c : commands::command_table()) {
        if (!c.takes_state || skipped(c.name)) continue;
        auto outcome = commands::run_command(c, ctx, sample_args(c), nullptr);
        // Errors that follow from the rows (an id naming nothing, a reference to
        // a row that is gone) say nothing of the schema.
        const bool engine_error = !outcome.ok && outcome.json.starts_with("\"Database error:") &&
                                  outcome.json.find("Query returned no rows") == std::string::npos &&
                                  outcome.json.find("FOREIGN KEY constraint failed") == std::string::npos &&
                                  outcome.json.find("UNIQUE constraint failed") == std::string::npos;
        if (engine_error && std::getenv("ORVANTA_FUZZ_VERBOSE"))
            std::fprintf(stderr, "  %s: %s\n", std::string(c.name).c_str(), outcome.json.c_str());
        out[std::string(c.name)] = engine_error;
    }
    (void)ctx.state->close();
    return out;
}

const std::map<std::string, bool>& fresh_answers() {
    static const std::map<std::string, bool> answers = [] {
        const fs::path data = work_dir() / "fresh";
        fs::remove_all(data);
        fs::create_directories(data);
        return engine_errors(data);
    }();
    return answers;
}

struct Tally {
    long inputs = 0, passed = 0;
    std::map<std::string, long> refusals;  // by the reason's first words
} g_tally;

void check_one(const std::string& bytes) {
    const fs::path data = work_dir() / "data";
    fs::remove_all(data);
    fs::create_directories(data);
    const fs::path offered = work_dir() / "offered.db";
    write_bytes(offered, bytes);
    ++g_tally.inputs;
    auto checked = db::check_replacement(offered, work_dir() / "scratch");
    fs::remove_all(work_dir() / "scratch");
    if (!checked) {
        const std::string& why = checked.error().why;
        g_tally.refusals[why.substr(0, why.find_first_of("\"(:"))]++;
        return;
    }
    ++g_tally.passed;
    fs::copy_file(offered, data / "orvanta.db");
    const auto& fresh = fresh_answers();
    for (const auto& [name, engine_error] : engine_errors(data)) {
        auto it = fresh.find(name);
        if (engine_error && (it == fresh.end() || !it->second)) {
            std::fprintf(stderr, "the command %s fails on a file the check let through\n", name.c_str());
            write_bytes(work_dir() / "crash.db", bytes);
            std::fprintf(stderr, "input kept at %s\n", (work_dir() / "crash.db").c_str());
            std::abort();
        }
    }
}

// Mutations at the level a hand-made archive would change: the schema's text,
// its tables, columns, indexes, triggers and views, the recorded version, and
// raw bytes of the pages.
std::string mutate(const std::string& seed, std::mt19937_64& rng) {
    const fs::path p = work_dir() / "mutant.db";
    for (const char* s : {"", "-wal", "-shm", "-journal"}) fs::remove(p.native() + s);
    write_bytes(p, seed);
    {
        auto conn = db::sqlite::Connection::open(p.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        if (conn) {
            auto names = db::sqlite::query_all(*conn, "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite%'",
                                               [](const db::sqlite::Row& r) {
                                                   return db::sqlite::read_columns<std::string, std::string, std::string>(r);
                                               });
            std::vector<std::tuple<std::string, std::string, std::string>> entries = names ? *names : decltype(entries){};
            const int steps = 1 + int(rng() % 3);
            for (int i = 0; i < steps && !entries.empty(); ++i) {
                const auto& [type, name, table] = entries[rng() % entries.size()];
                std::vector<std::string> columns;
                if (auto cols = db::sqlite::query_all(*conn, "SELECT name FROM pragma_table_info(?1)",
                                                      [](const db::sqlite::Row& r) { return r.get<std::string>(0); }, table))
                    columns = *cols;
                const std::string column = columns.empty() ? "x" : columns[rng() % columns.size()];
                const std::string q = "\"" + name + "\"", qt = "\"" + table + "\"", qc = "\"" + column + "\"";
                static const char* kTypes[] = {"TEXT", "INTEGER", "BLOB", "REAL", "", "NUMERIC"};
                std::string sql;
                switch (rng() % 14) {
                    case 0: sql = "ALTER TABLE " + qt + " RENAME COLUMN " + qc + " TO " + qc.substr(0, qc.size() - 1) + "_x\""; break;
                    case 1: sql = "ALTER TABLE " + qt + " DROP COLUMN " + qc; break;
                    case 2: sql = "ALTER TABLE " + qt + " ADD COLUMN extra_" + std::to_string(rng() % 9) + " " + kTypes[rng() % 6]; break;
                    case 3: sql = type == "index" ? "DROP INDEX " + q : "DROP TABLE " + qt; break;
                    case 4: sql = "CREATE TRIGGER t" + std::to_string(rng() % 99) + " AFTER INSERT ON " + qt + " BEGIN SELECT 1; END"; break;
                    case 5: sql = "CREATE VIEW v" + std::to_string(rng() % 99) + " AS SELECT * FROM " + qt; break;
                    case 6: sql = "CREATE INDEX i" + std::to_string(rng() % 99) + " ON " + qt + " (" + qc + ")"; break;
                    case 7: sql = "UPDATE settings SET value = '" + std::to_string(int(rng() % 18) - 1) + "' WHERE key = 'schema_version'"; break;
                    case 8: sql = "ALTER TABLE " + qt + " RENAME TO " + qt.substr(0, qt.size() - 1) + "_old\""; break;
                    case 9:
                    case 10: {
                        // The stored statement itself, as a hand would edit it.
                        static const std::pair<const char*, const char*> kEdits[] = {
                            {"TEXT", "BLOB"}, {"NOT NULL", ""}, {"INTEGER", "TEXT"}, {"DEFAULT", "DEFAULT 1 CHECK(0) DEFAULT"},
                            {"UNIQUE", ""}, {"PRIMARY KEY", "UNIQUE"}, {"'done'", "'finished'"}, {" ON ", " ON "}};
                        const auto& [from, to] = kEdits[rng() % std::size(kEdits)];
                        sql = std::string("PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, '") + from +
                              "', '" + to + "') WHERE name = '" + name + "'; PRAGMA writable_schema = OFF";
                        break;
                    }
                    case 11: sql = "INSERT INTO " + qt + " DEFAULT VALUES"; break;
                    case 12: sql = "DELETE FROM " + qt; break;
                    default: sql = "CREATE TABLE own_" + std::to_string(rng() % 9) + " (a, b)"; break;
                }
                (void)conn->execute_batch(sql);
            }
        }
    }
    std::string bytes = read_bytes(p);
    if (rng() % 4 == 0 && bytes.size() > 4096) {
        for (int i = 0, n = 1 + int(rng() % 8); i < n; ++i) bytes[100 + rng() % (bytes.size() - 100)] = char(rng());
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (logging::set_enabled(false), true);
    (void)quiet;
    check_one(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

#ifndef ORVANTA_FUZZ_LIBFUZZER
int main(int argc, char** argv) {
    logging::set_enabled(false);
    double seconds = 0;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else files.emplace_back(argv[i]);
    }
    std::vector<std::string> seeds;
    for (const auto& f : files) seeds.push_back(read_bytes(f));
    if (seconds <= 0) {
        for (const auto& s : seeds) check_one(s);
    } else {
        // Seeds of its own beside those given: an empty database of this version and one with rows.
        const fs::path made = work_dir() / "seed.db";
        db::init_db(made)->execute_batch(
            "PRAGMA journal_mode = DELETE; INSERT INTO projects (name) VALUES ('p'); INSERT INTO actions (title, project_id) "
            "VALUES ('a', 1); INSERT INTO actions (title, parent_id) VALUES ('b', 1)");
        seeds.push_back(read_bytes(made));
        std::mt19937_64 rng(std::random_device{}());
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) check_one(mutate(seeds[rng() % seeds.size()], rng));
    }
    std::printf("inputs %ld, let through %ld\n", g_tally.inputs, g_tally.passed);
    for (const auto& [why, n] : g_tally.refusals) std::printf("  refused %6ld: %s\n", n, why.c_str());
    fs::remove_all(work_dir());
    return 0;
}
#endif
