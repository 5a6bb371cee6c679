// The database file meets the world around the program: another program that
// reads or writes it meanwhile, a disk that fills up. Each case runs the
// program's own commands on a real file while a second real connection (or the
// file's size limit) holds the fault, lets go, and ends by looking into the file
// with a new connection: every write answered ok is there, every refused one left
// nothing behind, and the program's connection was never left inside a
// transaction.

#include "commands/dispatcher.hpp"
#include "commands/table.hpp"
#include "db/database.hpp"
#include "logging.hpp"
#include "state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using commands::Json;
using db::sqlite::Connection;

// How long a connection of these tests waits for a lock (the program's 5 s would
// only make the run slow).
constexpr int kShortWaitMs = 100;

// What the guard of the shared connection logs when it has to step in.
constexpr std::string_view kLeftOpen = "A transaction was still open when the database lock was given back";

Connection open_other(const fs::path& file) {
    auto c = Connection::open(file);
    EXPECT_TRUE(c) << c.error().to_string();
    sqlite3_busy_timeout(c->raw(), kShortWaitMs);
    return std::move(*c);
}

void exec(Connection& c, const std::string& sql) {
    auto r = c.execute_batch(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
}

std::int64_t count(Connection& c, std::string_view sql, const std::string& text) {
    auto n = db::sqlite::query_scalar<std::int64_t>(c, sql, text);
    EXPECT_TRUE(n) << sql << ": " << n.error().to_string();
    return n.value_or(-1);
}

struct Answer {
    bool ok = false;
    Json value;
    std::string error() const { return !ok && value.is_string() ? value.get<std::string>() : ""; }
};

// The program: its one shared connection and the dispatcher in front of it.
class Program {
public:
    // Opens the file as the program does; `journal` other than "wal" is set afterwards.
    Program(const fs::path& file, const std::string& journal, const std::vector<commands::Command>* table = nullptr) {
        logging::set_enabled(false);
        auto c = db::init_db(file);
        EXPECT_TRUE(c) << c.error().to_string();
        if (journal != "wal") {
            // A file on which the write-ahead log could not be switched on.
            auto mode = db::sqlite::query_scalar<std::string>(*c, "PRAGMA journal_mode = " + journal);
            EXPECT_EQ(mode.value_or("?"), journal);
        }
        sqlite3_busy_timeout(c->raw(), kShortWaitMs);
        raw_ = c->raw();
        commands::Context ctx;
        ctx.state = std::make_shared<state::AppState>(std::move(*c));
        dispatcher_ = table ? std::make_unique<commands::Dispatcher>(ctx, *table)
                            : std::make_unique<commands::Dispatcher>(ctx);
    }

    Answer call(std::string_view name, Json args) {
        Answer a;
        int answers = 0;
        EXPECT_TRUE(dispatcher_->handle(name, std::move(args), [&](bool ok, std::string json) {
            a.ok = ok;
            a.value = Json::parse(json);
            ++answers;
        })) << name;
        EXPECT_EQ(answers, 1) << name;
        // Looked at without the lock (nothing else runs here): what the call left.
        EXPECT_NE(sqlite3_get_autocommit(raw_), 0) << name << " left the connection inside a transaction";
        return a;
    }

    // The shared connection, for setting up a fault (nothing else runs meanwhile).
    Connection& conn() { return dispatcher_->context().state->lock()->conn(); }
    sqlite3* raw() const { return raw_; }

private:
    std::unique_ptr<commands::Dispatcher> dispatcher_;
    sqlite3* raw_ = nullptr;
};

struct World {
    testing_support::TempDir dir;
    fs::path file = dir / "orvanta.db";
    std::unique_ptr<Program> program;
    Connection outside;  // the other program on the same file
};

// One fault: what starts it, what ends it, and what a write meanwhile is answered.
struct Fault {
    std::string name;
    std::string journal;  // the program's journal mode
    std::function<void(World&)> start, end;
    std::string refusal;  // "" when writes go through meanwhile
};

void outside_runs(World& w, const std::string& sql) { exec(w.outside, sql); }

// Notes long enough that storing them needs new pages of the file.
const std::string kLongNotes(20000, 'n');

std::int64_t page_count(Connection& c) { return db::sqlite::query_scalar<std::int64_t>(c, "PRAGMA page_count").value_or(0); }

const std::vector<Fault>& faults() {
    static const std::vector<Fault> all = [] {
        std::vector<Fault> v;
        for (const std::string journal : {"wal", "delete"}) {
            const bool wal = journal == "wal";
            // A read left open, as by a sqlite3 prompt in the middle of a query or a
            // long VACUUM INTO: the log lets writes go past it; without the log the
            // commit (the outermost RELEASE) cannot get its lock.
            v.push_back({"a long outside read, " + journal, journal,
                         [](World& w) { outside_runs(w, "BEGIN; SELECT COUNT(*) FROM actions;"); },
                         [](World& w) { outside_runs(w, "COMMIT"); },
                         wal ? "" : "Database error: database is locked"});
            // Another writer holds the write lock for longer than the program waits.
            v.push_back({"an outside writer, " + journal, journal,
                         [](World& w) {
                             outside_runs(w, "BEGIN IMMEDIATE; INSERT INTO persons (name) VALUES ('outside');");
                         },
                         [](World& w) { outside_runs(w, "ROLLBACK"); }, "Database error: database is locked"});
        }
        // A full disk: the file may not grow by a page.
        v.push_back({"a full disk, wal", "wal",
                     [](World& w) {
                         auto& c = w.program->conn();
                         exec(c, "PRAGMA max_page_count = " + std::to_string(page_count(c)));
                     },
                     [](World& w) { exec(w.program->conn(), "PRAGMA max_page_count = 1073741823"); },
                     "Database error: database or disk is full"});
        return v;
    }();
    return all;
}

TEST(DatabaseOutsideFaults, EveryWriteAnsweredOkIsInTheFileAndNoRefusedOneLeavesATrace) {
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        World w;
        w.program = std::make_unique<Program>(w.file, fault.journal);
        testing_support::LogCapture log;
        auto seeded = w.program->call("create_action", {{"input", {{"title", "before"}}}});
        ASSERT_TRUE(seeded.ok) << seeded.value;
        const std::int64_t id = seeded.value["id"].get<std::int64_t>();
        w.outside = open_other(w.file);

        fault.start(w);
        auto created = w.program->call("create_action", {{"input", {{"title", "during"}, {"notes", kLongNotes}}}});
        auto updated = w.program->call("update_action", {{"id", id}, {"input", {{"notes", kLongNotes}}}});
        for (const Answer* a : {&created, &updated}) {
            if (fault.refusal.empty()) EXPECT_TRUE(a->ok) << a->value;
            else EXPECT_EQ(a->error(), fault.refusal) << a->value;
        }
        fault.end(w);
        std::vector<std::string> after;
        for (int i = 0; i < 3; ++i) {
            after.push_back("after " + std::to_string(i));
            auto a = w.program->call("create_action", {{"input", {{"title", after.back()}}}});
            EXPECT_TRUE(a.ok) << a.value;
        }

        // A new connection sees exactly what was answered ok, and can take the write lock.
        Connection fresh = open_other(w.file);
        const auto titled = [&](const std::string& t) {
            return count(fresh, "SELECT COUNT(*) FROM actions WHERE title = ?1", t);
        };
        const auto logged = [&](const std::string& type) {
            return count(fresh, "SELECT COUNT(*) FROM action_logs WHERE log_type = ?1", type);
        };
        EXPECT_EQ(titled("during"), created.ok ? 1 : 0);
        EXPECT_EQ(count(fresh, "SELECT COUNT(*) FROM actions WHERE notes = ?1", kLongNotes),
                  (created.ok ? 1 : 0) + (updated.ok ? 1 : 0));
        EXPECT_EQ(logged("updated"), updated.ok ? 1 : 0);
        for (const auto& t : after) EXPECT_EQ(titled(t), 1) << t;
        EXPECT_EQ(logged("created"), 1 + (created.ok ? 1 : 0) + 3);
        EXPECT_EQ(count(fresh, "SELECT COUNT(*) FROM persons WHERE name = ?1", "outside"), 0);
        EXPECT_TRUE(fresh.execute_batch("BEGIN IMMEDIATE; ROLLBACK;")) << "the file is still locked";
        EXPECT_EQ(log.text().find(kLeftOpen), std::string::npos) << "the guard had to step in:\n" << log.text();
    }
}

// The commit of a write, refused by the engine itself: the outermost RELEASE of
// the savepoint fails while another connection still reads the file.
TEST(DatabaseOutsideFaults, ARefusedReleaseRollsTheWholeWriteBack) {
    testing_support::TempDir dir;
    const fs::path file = dir / "orvanta.db";
    Program program(file, "delete");
    Connection reader = open_other(file);
    exec(reader, "BEGIN; SELECT COUNT(*) FROM actions;");
    {
        Connection& c = program.conn();
        auto sp = db::sqlite::Savepoint::begin(c);
        ASSERT_TRUE(sp);
        ASSERT_TRUE(c.execute("INSERT INTO persons (name) VALUES (?1)", "refused"));
        auto released = sp->release();
        ASSERT_FALSE(released);
        EXPECT_EQ(released.error().to_string(), "Database error: database is locked");
        EXPECT_FALSE(c.in_transaction());
        // The savepoint is finished: nothing more is undone when it goes.
    }
    exec(reader, "COMMIT");
    EXPECT_EQ(count(reader, "SELECT COUNT(*) FROM persons WHERE name = ?1", "refused"), 0);
    EXPECT_TRUE(reader.execute_batch("BEGIN IMMEDIATE; ROLLBACK;")) << "the file is still locked";
}

// A command that leaves a transaction open, which no command of the program does
// on purpose: the guard of the shared connection ends it when the call is over.
error::Result<void> leave_open(state::AppState& st) {
    auto guard = st.lock();
    if (!guard) return error::fail(guard.error());
    if (auto r = guard->conn().execute_batch("BEGIN; INSERT INTO persons (name) VALUES ('left open');"); !r)
        return error::fail(r.error());
    return {};
}

error::Result<std::int64_t> persons_stored(state::AppState& st) {
    auto guard = st.lock();
    if (!guard) return error::fail(guard.error());
    return db::sqlite::query_scalar<std::int64_t>(guard->conn(), "SELECT COUNT(*) FROM persons");
}

TEST(DatabaseOutsideFaults, ATransactionLeftOpenByACommandIsRolledBackWhenTheCallEnds) {
    static const std::vector<commands::Command> table = {
        commands::bind<&leave_open>("leave_transaction_open", commands::Mode::Sync),
        commands::bind<&persons_stored>("count_stored_persons", commands::Mode::Sync),
    };
    testing_support::TempDir dir;
    const fs::path file = dir / "orvanta.db";
    Program program(file, "wal", &table);
    testing_support::LogCapture log;
    EXPECT_TRUE(program.call("leave_transaction_open", Json::object()).ok);
    EXPECT_NE(log.text().find(kLeftOpen), std::string::npos) << log.text();
    // The program's next call and another connection both see the write undone.
    auto stored = program.call("count_stored_persons", Json::object());
    ASSERT_TRUE(stored.ok) << stored.value;
    EXPECT_EQ(stored.value, 0);
    Connection other = open_other(file);
    EXPECT_EQ(count(other, "SELECT COUNT(*) FROM persons WHERE name = ?1", "left open"), 0);
    EXPECT_TRUE(other.execute_batch("BEGIN IMMEDIATE; ROLLBACK;")) << "the file is still locked";
}

}  // namespace
