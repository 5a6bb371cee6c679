// A process killed in the middle of a create leaves the whole action or nothing:
// a child process runs the real create_action command on a real database file and
// is killed by SIGKILL just before one of the command's statements starts; the
// parent then opens the file (SQLite rolls back what was not committed) and looks.

#include "commands/dispatcher.hpp"
#include "db/database.hpp"
#include "logging.hpp"
#include "state.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct KillPoint {
    std::string_view needle;  // the statement's text starts with this
    int seen = 0;
    int at = 1;  // the how-many-th matching statement
};

int kill_before(unsigned, void* ctx, void* stmt, void*) {
    auto* k = static_cast<KillPoint*>(ctx);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql && std::string_view(sql).starts_with(k->needle) && ++k->seen == k->at) raise(SIGKILL);
    return 0;
}

// Runs create_action in a child that dies before the chosen statement; true when it was killed.
bool create_and_die(const std::filesystem::path& file, KillPoint point, const std::string& title) {
    const pid_t pid = fork();
    if (pid == 0) {
        logging::set_enabled(false);
        auto conn = db::init_db(file);
        if (!conn) _exit(3);
        sqlite3_trace_v2(conn->raw(), SQLITE_TRACE_STMT, kill_before, &point);
        commands::Context ctx;
        ctx.state = std::make_shared<state::AppState>(std::move(*conn));
        commands::Dispatcher dispatcher(ctx);
        dispatcher.handle("create_action", commands::Json{{"input", {{"title", title}}}}, [](bool, std::string) {});
        _exit(0);  // the statement never came
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::int64_t count(db::sqlite::Connection& c, const char* sql, const std::string& title) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.raw(), sql, -1, &st, nullptr);
    sqlite3_bind_text(st, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    std::int64_t n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

TEST(CreateCrash, KilledBetweenStatementsLeavesAllOrNothing) {
    testing_support::TempDir dir;
    const auto file = dir / "orvanta.db";
    {
        auto c = db::init_db(file);  // the schema exists before the children start
        ASSERT_TRUE(c);
    }
    const struct Case {
        const char* name;
        KillPoint point;
    } cases[] = {
        {"before the write begins", {"SAVEPOINT"}},
        {"before the action row", {"INSERT INTO actions"}},
        {"between the action row and its log row", {"INSERT INTO action_logs"}},
        {"before the answer is read back", {"SELECT", 0, 1}},
        {"before the write is committed", {"RELEASE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = std::string("crash ") + c.name;
        const bool killed = create_and_die(file, c.point, title);
        auto conn = db::init_db(file);
        ASSERT_TRUE(conn) << conn.error().to_string();
        const auto actions = count(*conn, "SELECT COUNT(*) FROM actions WHERE title = ?1", title);
        const auto logs = count(*conn,
                                "SELECT COUNT(*) FROM action_logs WHERE log_type = 'created' AND action_id IN "
                                "(SELECT id FROM actions WHERE title = ?1)",
                                title);
        const auto orphan_logs = count(*conn,
                                       "SELECT COUNT(*) FROM action_logs WHERE action_id NOT IN (SELECT id FROM actions)"
                                       " AND ?1 IS NOT NULL",
                                       title);
        EXPECT_TRUE(killed) << "the child was not killed at its statement";
        EXPECT_TRUE((actions == 0 && logs == 0) || (actions == 1 && logs == 1))
            << actions << " action rows, " << logs << " log rows";
        EXPECT_EQ(orphan_logs, 0);
        const auto check = count(*conn, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok' AND ?1 IS NOT NULL", title);
        EXPECT_EQ(check, 1);
    }
}

}  // namespace
