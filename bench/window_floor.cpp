// The native floors of bench/window.sh, measured on the program's own database file:
//   bench_window_floor list <db file> <rounds>    median ms of the storage call alone
//                                                 (list_actions, no JSON), then the
//                                                 median ms of writing its JSON text
//   bench_window_floor create <db file> <count>   ms to write <count> actions and their
//                                                 log rows with the SQLite C API, one
//                                                 transaction per action
//   bench_window_floor create-store <db> <count>  the same with the program's own store
//                                                 call (db::actions::create_action), to
//                                                 tell the write from the window's path
//   bench_window_floor schema <new db>            makes a file with the program's schema
//                                                 (for the python floor)
//   bench_window_floor roundtrip <count>          ms for <count> bare round trips over a
//                                                 private SOCK_SEQPACKET socket pair
//                                                 between two processes, each sleeping in
//                                                 poll() until its message comes: the
//                                                 channel a page's call travels on, with
//                                                 nothing done at either end
// Prints the figures on one line.

#include "db/actions.hpp"
#include "db/database.hpp"
#include "logging.hpp"
#include "models/json_fields.hpp"

#include <sqlite3.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int list(const char* file, int rounds) {
    auto conn = db::sqlite::Connection::open(std::filesystem::path(file));
    if (!conn) return 1;
    std::vector<double> storage, writing;
    std::size_t rows = 0, bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = db::actions::list_actions(*conn, std::nullopt);
        storage.push_back(ms_since(t0));
        if (!r) return 1;
        t0 = std::chrono::steady_clock::now();
        std::string text = models::json::write(*r);
        writing.push_back(ms_since(t0));
        rows = r->size();
        bytes = text.size();
    }
    std::printf("%.3f %.3f %zu %zu\n", median(storage), median(writing), rows, bytes);
    return 0;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

int create(const char* file, int count) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file, &db) != SQLITE_OK) return 1;
    exec(db, "PRAGMA foreign_keys = ON");
    sqlite3_stmt* action = nullptr;
    sqlite3_stmt* log = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO actions (title, status) VALUES (?1, 'inbox')", -1, &action, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO action_logs (action_id, log_type, new_value) VALUES (?1, 'created', 'inbox')",
                       -1, &log, nullptr);
    if (!action || !log) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string title = "floor " + std::to_string(i);
        if (!exec(db, "BEGIN")) return 1;
        sqlite3_bind_text(action, 1, title.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(action) != SQLITE_DONE) return 1;
        sqlite3_reset(action);
        sqlite3_bind_int64(log, 1, sqlite3_last_insert_rowid(db));
        if (sqlite3_step(log) != SQLITE_DONE) return 1;
        sqlite3_reset(log);
        if (!exec(db, "COMMIT")) return 1;
    }
    std::printf("%.3f\n", ms_since(t0));
    sqlite3_finalize(action);
    sqlite3_finalize(log);
    sqlite3_close(db);
    return 0;
}

int create_store(const char* file, int count) {
    auto conn = db::init_db(std::filesystem::path(file));
    if (!conn) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        models::action::CreateActionInput input;
        input.title = "store " + std::to_string(i);
        if (!db::actions::create_action(*conn, input)) return 1;
    }
    std::printf("%.3f\n", ms_since(t0));
    return 0;
}

// A call's worth of bytes each way, as a small read sends and gets.
int roundtrip(int count) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    char buf[512];
    if (child == 0) {
        close(fds[0]);
        for (;;) {
            pollfd p{fds[1], POLLIN, 0};
            if (poll(&p, 1, -1) < 0) _exit(1);
            const ssize_t n = read(fds[1], buf, sizeof buf);
            if (n <= 0) _exit(0);
            if (write(fds[1], buf, static_cast<size_t>(n)) != n) _exit(1);
        }
    }
    close(fds[1]);
    const std::string call = R"({"id":1,"kind":"invoke","cmd":"get_setting","args":{"key":"bench_key"}})";
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        if (write(fds[0], call.data(), call.size()) != static_cast<ssize_t>(call.size())) return 1;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, -1) < 0 || read(fds[0], buf, sizeof buf) <= 0) return 1;
    }
    const double ms = ms_since(t0);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    std::printf("%.3f\n", ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    logging::set_enabled(false);
    if (argc == 4 && std::string_view(argv[1]) == "list") return list(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::string_view(argv[1]) == "create") {
        // A fresh file with the program's schema, next to the program's own.
        if (!db::init_db(std::filesystem::path(argv[2]))) return 1;
        return create(argv[2], std::atoi(argv[3]));
    }
    if (argc == 4 && std::string_view(argv[1]) == "create-store") return create_store(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::string_view(argv[1]) == "schema") return db::init_db(std::filesystem::path(argv[2])) ? 0 : 1;
    if (argc == 3 && std::string_view(argv[1]) == "roundtrip") return roundtrip(std::atoi(argv[2]));
    std::fprintf(stderr,
                 "usage: %s list <db> <rounds> | create <new db> <count> | create-store <new db> <count> |"
                 " schema <new db> | roundtrip <count>\n",
                 argv[0]);
    return 2;
}
