// The statements a connection keeps: one per SQL text, handed out again reset and
// with nothing bound, prepared again by the engine when another connection changed
// the schema, usable again after a step failed, never handed out twice at once, and
// all finalized when the connection closes (the file is then no longer open).
// Every case runs on a real file, with a second real connection where one is needed.

#include "db/sqlite.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using db::sqlite::Connection;
using db::sqlite::Row;

Connection open_file(const fs::path& file) {
    auto c = Connection::open(file);
    EXPECT_TRUE(c) << c.error().to_string();
    sqlite3_busy_timeout(c->raw(), 100);
    return std::move(*c);
}

void exec(Connection& c, const std::string& sql) {
    auto r = c.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
}

// How many descriptors of this process have `file` open.
int open_descriptors(const fs::path& file) {
    const fs::path target = fs::canonical(file);
    int n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path link = fs::read_symlink(entry.path(), ec);
        if (!ec && link == target) ++n;
    }
    return n;
}

std::vector<std::string> names(Connection& c, const std::string& sql) {
    auto rows = db::sqlite::query_all(c, sql, [](const Row& r) { return r.get<std::string>(0); });
    EXPECT_TRUE(rows) << rows.error().to_string();
    return rows.value_or(std::vector<std::string>{});
}

class StatementCache : public ::testing::Test {
protected:
    void SetUp() override {
        conn = open_file(file);
        exec(conn, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
        exec(conn, "INSERT INTO t (name) VALUES ('a'), ('b'), ('c')");
    }
    testing_support::TempDir dir;
    fs::path file = dir / "cache.db";
    Connection conn;
};

TEST_F(StatementCache, AStatementIsPreparedOnceAndHandedOutResetWithNothingBound) {
    const std::string sql = "SELECT name FROM t WHERE id >= ?1 ORDER BY id";
    sqlite3_stmt* first = nullptr;
    {
        auto st = conn.prepare(sql);
        ASSERT_TRUE(st);
        first = st->raw();
        ASSERT_TRUE(st->bind(1, 2));
        ASSERT_EQ(*st->step(), true);  // left on its first row, holding a read
        EXPECT_EQ(*st->row().get<std::string>(0), "b");
    }
    // The read it held is gone: another connection may write (the file keeps a
    // rollback journal, where a reader blocks the writer's commit).
    Connection other = open_file(file);
    exec(other, "INSERT INTO t (name) VALUES ('d')");

    const std::size_t kept = conn.kept_statements();
    auto again = conn.prepare(sql);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->raw(), first) << "the same statement, not a new one";
    EXPECT_EQ(conn.kept_statements(), kept);
    // Unbound, ?1 is NULL again: no row is >= NULL.
    EXPECT_EQ(*again->step(), false);
    again = {};

    // The helpers that prepare behind the caller's back reuse it as well, and read
    // what the other connection wrote.
    EXPECT_EQ(names(conn, "SELECT name FROM t ORDER BY id"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(names(conn, "SELECT name FROM t ORDER BY id"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(conn.kept_statements(), kept + 1);
}

TEST_F(StatementCache, AStatementInUseIsNotHandedOutAgain) {
    const std::string sql = "SELECT name FROM t WHERE id = ?1";
    auto outer = conn.prepare("SELECT id FROM t ORDER BY id");
    ASSERT_TRUE(outer);
    std::vector<std::string> seen;
    sqlite3_stmt* kept = nullptr;
    while (*outer->step()) {
        const auto id = *outer->row().get<std::int64_t>(0);
        // The same text twice at once, as a read inside a read does.
        auto a = conn.prepare(sql);
        auto b = conn.prepare(sql);
        ASSERT_TRUE(a && b);
        ASSERT_NE(a->raw(), b->raw());
        if (!kept) kept = a->raw();
        EXPECT_EQ(a->raw(), kept);
        ASSERT_TRUE(a->bind(1, id) && b->bind(1, id));
        ASSERT_TRUE(*a->step() && *b->step());
        EXPECT_EQ(*a->row().get<std::string>(0), *b->row().get<std::string>(0));
        seen.push_back(*a->row().get<std::string>(0));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(StatementCache, AKeptStatementFollowsSchemaChangesOfAnotherConnection) {
    const std::string sql = "SELECT * FROM t ORDER BY id";
    auto columns = [&]() -> int {
        auto st = conn.prepare(sql);
        if (!st) return -1;
        if (!*st->step()) return 0;
        return st->column_count();
    };
    ASSERT_EQ(columns(), 2);
    Connection other = open_file(file);
    exec(other, "ALTER TABLE t ADD COLUMN note TEXT NOT NULL DEFAULT 'n'");
    EXPECT_EQ(columns(), 3) << "prepared again for the new column";
    {
        auto st = conn.prepare(sql);
        ASSERT_TRUE(st && *st->step());
        EXPECT_EQ(*st->row().get<std::string>(2), "n");
    }

    // The table goes: the kept statement fails, and works again once it is back.
    exec(other, "DROP TABLE t");
    {
        auto st = conn.prepare(sql);
        if (st) {
            auto step = st->step();
            ASSERT_FALSE(step);
            EXPECT_NE(step.error().message().find("no such table"), std::string::npos) << step.error().message();
        } else {
            EXPECT_NE(st.error().message().find("no such table"), std::string::npos) << st.error().message();
        }
    }
    exec(other, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    exec(other, "INSERT INTO t (name) VALUES ('z')");
    EXPECT_EQ(names(conn, "SELECT name FROM t ORDER BY id"), (std::vector<std::string>{"z"}));
    EXPECT_EQ(columns(), 2);
}

TEST_F(StatementCache, AStepThatFailsLeavesTheStatementReadyForTheNextCall) {
    // A read failing at its third row, after two rows were read.
    exec(conn, "CREATE TABLE docs (id INTEGER PRIMARY KEY, body TEXT)");
    exec(conn, "INSERT INTO docs (body) VALUES ('[1]'), ('{}'), ('not json'), ('[2]')");
    const std::string read = "SELECT json(body) FROM docs WHERE id >= ?1 ORDER BY id";
    {
        auto st = conn.prepare(read);
        ASSERT_TRUE(st && st->bind(1, 1));
        ASSERT_TRUE(*st->step());
        ASSERT_TRUE(*st->step());
        auto third = st->step();
        ASSERT_FALSE(third);
        EXPECT_NE(third.error().message().find("malformed JSON"), std::string::npos) << third.error().message();
    }
    {
        auto st = conn.prepare(read);
        ASSERT_TRUE(st && st->bind(1, 4));
        auto row = st->step();
        ASSERT_TRUE(row) << row.error().to_string();
        ASSERT_TRUE(*row);
        EXPECT_EQ(*st->row().get<std::string>(0), "[2]");
    }

    // A write refused by a constraint inside a savepoint, then the same write with
    // another value: the first left nothing, the second is stored.
    const std::string insert = "INSERT INTO t (name) VALUES (?1)";
    auto refused = db::sqlite::atomically(conn, [&] { return conn.execute(insert, "a"); });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("UNIQUE"), std::string::npos) << refused.error().message();
    EXPECT_FALSE(conn.in_transaction());
    auto stored = db::sqlite::atomically(conn, [&] { return conn.execute(insert, "e"); });
    ASSERT_TRUE(stored) << stored.error().to_string();
    EXPECT_EQ(*stored, 1);
    Connection other = open_file(file);
    EXPECT_EQ(names(other, "SELECT name FROM t ORDER BY id"), (std::vector<std::string>{"a", "b", "c", "e"}));
}

TEST_F(StatementCache, ClosingTheConnectionFinalizesEveryStatementAndClosesTheFile) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(names(conn, "SELECT name FROM t WHERE id = " + std::to_string(i + 1)).size(),
                                          i < 3 ? 1u : 0u);
    ASSERT_TRUE(db::sqlite::atomically(conn, [&] { return conn.execute("INSERT INTO t (name) VALUES (?1)", "x"); }));
    EXPECT_GE(conn.kept_statements(), 5u);
    ASSERT_GE(open_descriptors(file), 1);
    conn = Connection();
    EXPECT_EQ(open_descriptors(file), 0) << "a statement left unfinalized keeps the file open";

    // A statement still in use when its connection closes keeps working, and the
    // file closes once it is done.
    conn = open_file(file);
    auto st = conn.prepare("SELECT name FROM t ORDER BY id");
    ASSERT_TRUE(st);
    ASSERT_TRUE(*st->step());
    conn = Connection();
    EXPECT_EQ(open_descriptors(file), 1);
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*st->row().get<std::string>(0), "b");
    st = {};
    EXPECT_EQ(open_descriptors(file), 0);
}

TEST_F(StatementCache, OnlyTheMostRecentlyUsedTextsAreKept) {
    const std::size_t limit = Connection::kKeptStatements;
    const std::string recent = "SELECT name FROM t WHERE id = 1";
    for (std::size_t i = 0; i < 3 * limit; ++i) {
        // Many texts, as a filter built of optional parts gives; one used all along.
        EXPECT_EQ(names(conn, "SELECT name FROM t WHERE id = 1 AND " + std::to_string(i) + " >= 0").size(), 1u);
        EXPECT_EQ(names(conn, recent), (std::vector<std::string>{"a"}));
        EXPECT_LE(conn.kept_statements(), limit);
    }
    EXPECT_EQ(conn.kept_statements(), limit);
    sqlite3_stmt* before = nullptr;
    {
        auto st = conn.prepare(recent);
        before = st->raw();
    }
    auto st = conn.prepare(recent);
    EXPECT_EQ(st->raw(), before);
    // What the engine still holds is what is kept, and this one handed out.
    int live = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(conn.raw(), nullptr); s; s = sqlite3_next_stmt(conn.raw(), s)) ++live;
    EXPECT_EQ(static_cast<std::size_t>(live), limit);
}

}  // namespace
