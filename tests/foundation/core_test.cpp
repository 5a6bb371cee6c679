/*
 * Holds the shared building blocks to their exact behaviour: error texts, quoting for the log,
 * typed reads from SQLite and JSON, transaction rollback and the lock around the application
 * state. Most failures come back as results, so the tests look at the value or the error and do
 * not expect exceptions. The exception is the lock test, which throws on purpose while the lock is
 * held. Database tests use an in-memory connection or a temporary directory, so none depends on
 * data left by another.
 */
#include "db/database.hpp"
#include "error.hpp"
#include "logging.hpp"
#include "models/json.hpp"
#include "state.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using error::AppError;
using models::json::Json;
using testing_support::TempDir;

TEST(AppErrorText, EachVariantDisplaysItsPrefix) {
    EXPECT_EQ(AppError::database("x").to_string(), "Database error: x");
    EXPECT_EQ(AppError::not_found("abc").to_string(), "Not found: abc");
    EXPECT_EQ(AppError::invalid_input("abc").to_string(), "Invalid input: abc");
    EXPECT_EQ(AppError::lock("abc").to_string(), "Lock error: abc");
    // This variant adds no prefix, so its message is shown just as it was given.
    EXPECT_EQ(AppError::other("abc").to_string(), "abc");
}

TEST(Logging, QuotedEscapesQuotesBackslashesAndControlCharacters) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t max;
        std::string shown;
    };
    const Case cases[] = {
        {"quotes, backslashes, C0", "/a\"b\\c\nd\x01", logging::kQuotedMax, "\"/a\\\"b\\\\c\\nd\\u{1}\""},
        {"empty", "", logging::kQuotedMax, "\"\""},
        {"a forged line and a terminal escape", "x\r\n[orvanta] done \x1b[2J", logging::kQuotedMax,
         "\"x\\r\\n[orvanta] done \\u{1b}[2J\""},
        {"C1 controls and DEL", "a\xC2\x9B" "1m\xC2\x85" "b\x7f", logging::kQuotedMax, "\"a\\u{9b}1m\\u{85}b\\u{7f}\""},
        {"text beyond C1 stays", "\xC2\xA0行动 🎯", logging::kQuotedMax, "\"\xC2\xA0行动 🎯\""},
        {"bytes that are not UTF-8", "a\xFF\xC3(\xED\xA0\x80", logging::kQuotedMax,
         "\"a\\x{ff}\\x{c3}(\\x{ed}\\x{a0}\\x{80}\""},
        {"cut on a whole character", "ab行动", 4, "\"ab\"..."},
        {"cut just after a character", "ab行动", 5, "\"ab行\"..."},
        {"not cut at the limit", "abc", 3, "\"abc\""},
        {"the default cut", std::string(1000, 'x'), logging::kQuotedMax,
         "\"" + std::string(logging::kQuotedMax, 'x') + "\"..."},
        {"shown whole", std::string(1000, 'x'), logging::kWhole, "\"" + std::string(1000, 'x') + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(logging::quoted(c.text, c.max), c.shown);
    }
}

TEST(Sqlite, StrictReadersRefuseNullWrongTypeAndRange) {
    auto c = db::sqlite::Connection::open(std::filesystem::path(":memory:"));
    ASSERT_TRUE(c);
    using db::sqlite::Row;
    // Each call reads the first column of a one-line query as a 32-bit integer, so only the SQL
    // differs between the checks.
    auto read_i32 = [&](const char* sql) {
        return db::sqlite::query_row(*c, sql, [](const Row& r) { return r.get<std::int32_t>(0); });
    };
    EXPECT_EQ(*read_i32("SELECT 42"), 42);
    EXPECT_FALSE(read_i32("SELECT NULL"));
    EXPECT_FALSE(read_i32("SELECT 'x'"));
    EXPECT_FALSE(read_i32("SELECT 1.5"));
    // 3000000000 is above 2147483647; it must fail and not wrap to a negative number.
    EXPECT_FALSE(read_i32("SELECT 3000000000"));
    // `WHERE 0` yields no row at all, which is an error of its own and differs from a row that
    // holds NULL.
    auto none = read_i32("SELECT 1 WHERE 0");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "Database error: Query returned no rows");
    // Asking for an optional is how a caller accepts NULL; the plain type refuses it above.
    auto opt = db::sqlite::query_row(*c, "SELECT NULL", [](const Row& r) { return r.get<std::optional<std::string>>(0); });
    EXPECT_EQ(*opt, std::nullopt);
    auto bad = c->prepare("SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), AppError::Kind::Database);
}

TEST(Sqlite, TransactionGuardRollsBackOnEarlyExit) {
    auto c = db::sqlite::Connection::open(std::filesystem::path(":memory:"));
    ASSERT_TRUE(c->execute_batch("CREATE TABLE t (x INTEGER)"));
    {
        auto tx = db::sqlite::Transaction::begin(*c);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(c->execute("INSERT INTO t VALUES (?1)", 1));
        // leaves scope without commit
    }
    // The guard must have rolled back by now, since SQLite does not allow a second BEGIN inside an
    // open transaction.
    EXPECT_FALSE(c->in_transaction());
    EXPECT_EQ(*db::sqlite::query_scalar<int>(*c, "SELECT COUNT(*) FROM t"), 0);
    {
        auto tx = db::sqlite::Transaction::begin(*c);
        ASSERT_TRUE(c->execute("INSERT INTO t VALUES (?1)", 2));
        ASSERT_TRUE(tx->commit());
    }
    // Only the committed row is counted; the one from the first block would make it 2.
    EXPECT_EQ(*db::sqlite::query_scalar<int>(*c, "SELECT COUNT(*) FROM t"), 1);
}

TEST(Json, IntegerAndTextRules) {
    struct Case {
        const char* json;
        bool ok;
    };
    // The form of the number decides, not its value: 1e3 is a whole number but parses as floating
    // point and is refused.
    const Case i32_cases[] = {{"5", true}, {"-2147483648", true}, {"30.5", false}, {"1e3", false},
                              {"3000000000", false}, {"\"5\"", false}, {"true", false}};
    for (const auto& tc : i32_cases) {
        auto r = models::json::read<std::int32_t>(Json::parse(tc.json));
        EXPECT_EQ(r.has_value(), tc.ok) << tc.json;
    }
    EXPECT_FALSE(models::json::read<std::int64_t>(Json::parse("9223372036854775808")));
    EXPECT_EQ(*models::json::read<std::int64_t>(Json::parse("9223372036854775807")), INT64_MAX);
    auto obj = Json::parse(R"({"a": null, "b": "", "c": 3})");
    // A required field that is null is reported just like one that is absent, while an empty text
    // is a proper value.
    EXPECT_EQ(models::json::field<std::string>(obj, "a").error(), "missing field `a`");
    EXPECT_EQ(models::json::field<std::string>(obj, "zz").error(), "missing field `zz`");
    EXPECT_EQ(*models::json::field<std::string>(obj, "b"), "");
    EXPECT_EQ(*models::json::opt_field<std::string>(obj, "a"), std::nullopt);
    auto wrong = models::json::field<std::string>(obj, "c");
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().find("`c`"), std::string::npos);
    // A patch keeps the two apart: null is a value that was sent, a key that is not there is
    // `absent`.
    auto p = models::json::patch_field<std::string>(obj, "a");
    EXPECT_TRUE(p->is_null());
    EXPECT_TRUE(models::json::patch_field<std::string>(obj, "q")->absent());
}

TEST(AppStateLock, ThrowingHolderPoisonsTheLock) {
    TempDir dir;
    logging::set_enabled(false);
    auto conn = db::init_db(dir / "orvanta.db");
    logging::set_enabled(true);
    ASSERT_TRUE(conn);
    state::AppState st(std::move(*conn));
    {
        // A normal release comes first, to show that only a failure poisons the lock.
        auto g = st.lock();
        ASSERT_TRUE(g);
    }
    EXPECT_FALSE(st.is_poisoned());
    std::thread t([&] {
        try {
            // The guard is destroyed while the exception unwinds the block, and that is what marks
            // the lock. The catch stays inside the thread, because an exception leaving a thread's
            // function ends the process.
            auto g = st.lock();
            throw std::runtime_error("boom");
        } catch (...) {
        }
    });
    t.join();
    EXPECT_TRUE(st.is_poisoned());
    auto again = st.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), "Lock error: poisoned lock: another task failed inside");
}
