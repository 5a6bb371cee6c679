/*
 * Checks that a database file of every schema version ends up with the same tables, with its rows
 * kept, and that a failed upgrade leaves the file byte for byte as it was. Old files are made by
 * running the single steps up to a version and filling the tables that exist by then; `init_db`
 * then opens them as the application would. Connections are closed by scope before a file is
 * handed on or its bytes are read. Expected values depend on the fixed ids that `fill` inserts, so
 * its rows and the assertions have to change together.
 */
#include "db/database.hpp"
#include "db/schema.hpp"
#include "logging.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using db::sqlite::Connection;
using db::sqlite::Row;
using testing_support::TempDir;

namespace {

// Turns logging off for the length of a test and on again at its end, also when a failed ASSERT
// returns early. It sets the switch to on whatever it was before, so two of these must not be
// nested.
struct Silence {
    Silence() { logging::set_enabled(false); }
    ~Silence() { logging::set_enabled(true); }
};

// Opens a file without `init_db`, so no step runs and an old version can be built or looked at as
// it is.
Connection open_raw(const std::filesystem::path& p) {
    auto c = Connection::open(p);
    EXPECT_TRUE(c.has_value());
    return std::move(*c);
}

// The whole schema as text: every table's and index's SQL, sorted by name.
std::string schema_dump(Connection& c) {
    // Joining anything with NULL gives NULL in SQL, which the text reader refuses; COALESCE keeps
    // an entry without SQL readable. The fixed order makes two dumps comparable as plain strings,
    // and SQLite's own tables are left out.
    auto rows = db::sqlite::query_all(
        c, "SELECT type || ' ' || name || ': ' || COALESCE(sql, '') FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
        [](const Row& r) { return r.get<std::string>(0); });
    EXPECT_TRUE(rows.has_value());
    std::string out;
    for (auto& s : *rows) out += s + "\n";
    return out;
}

std::vector<std::string> column_names(Connection& c, const std::string& table) {
    auto rows = db::sqlite::query_all(c, "SELECT name FROM pragma_table_info(?1) ORDER BY cid",
                                      [](const Row& r) { return r.get<std::string>(0); }, table);
    EXPECT_TRUE(rows.has_value());
    return *rows;
}

// Reads in binary mode, since the result is compared byte for byte and a database file holds zeros
// and line-end bytes as data.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Builds a file at version n by running the steps up to n and recording n.
void build_version(const std::filesystem::path& p, int n) {
    auto c = open_raw(p);
    // The steps are called one by one from 1, because each builds on the tables left by the one
    // before. ASSERT only leaves this helper, not the test that called it.
    for (int i = 1; i <= n; ++i) ASSERT_TRUE(db::run_step(c, i).has_value()) << "step " << i;
    // The version is bound as text, the type that a newly made file stores too.
    ASSERT_TRUE(c.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('schema_version', ?1)", std::to_string(n)));
}

// Fills a file of version n (n >= 1) with rows in every table that exists at n.
void fill(const std::filesystem::path& p, int n) {
    auto c = open_raw(p);
    // With foreign keys on, a row that points to nothing fails here and not later in the
    // migration. That is why projects and persons go in before actions, and actions before
    // whatever belongs to them.
    ASSERT_TRUE(c.execute_batch("PRAGMA foreign_keys = ON"));
    // Project 7 is both archived and of type someday, 8 is only someday, and 9 is neither, so each
    // way of deriving a status in step 2 has a row. Project id 1 is left free for the Inbox.
    ASSERT_TRUE(c.execute_batch(
        "INSERT INTO projects (id, name, project_type, is_archived) VALUES (7, 'Someday archived', 'someday', 1), "
        "(8, 'Someday', 'someday', 0), (9, 'Work', 'active', 0);"
        "INSERT INTO persons (id, name) VALUES (3, 'Ann');"
        "INSERT INTO actions (id, title, project_id, status, waiting_for_person_id) VALUES (10, 'parent', 9, 'waiting', 3), (11, 'other', NULL, 'done', NULL);"
        "INSERT INTO blockers (action_id, blocker_type, description, blocking_action_id) VALUES (10, 'action', 'needs other', 11);"
        "INSERT INTO action_logs (action_id, log_type) VALUES (10, 'created');"));
    // Child 12 is given no project, so that step 14 has something to fill in from its parent. Each
    // condition from here on names the version at which the table or column it uses appears.
    if (n >= 3) {
        ASSERT_TRUE(c.execute_batch("INSERT INTO actions (id, title, parent_id) VALUES (12, 'child', 10);"));
    }
    if (n >= 4) {
        ASSERT_TRUE(c.execute_batch("INSERT INTO action_references (action_id, ref_type, path) VALUES (10, 'url', 'https://x');"));
    }
    // The time is half an hour before midnight: a change to a zone east of UTC would move the date
    // to 2 March and show up in the check of `occurred_at`.
    if (n >= 5) {
        ASSERT_TRUE(c.execute_batch(
            "INSERT INTO action_progress (id, action_id, content, created_at) VALUES (5, 10, 'p', '2024-03-01 23:30:00');"
            "INSERT INTO progress_images (progress_id, file_name) VALUES (5, 'a.png');"));
    }
    if (n >= 7) {
        ASSERT_TRUE(c.execute_batch("INSERT INTO action_notes_images (action_id, file_name) VALUES (12, 'n.png');"));
    }
    if (n >= 9) {
        ASSERT_TRUE(c.execute_batch(
            "INSERT INTO project_collections (id, name) VALUES (2, 'C');"
            "UPDATE projects SET collection_id = 2 WHERE id = 9;"));
    }
    // The reminder belongs to the child and not to the parent, so its removal later depends on two
    // cascades in a row.
    if (n >= 10) {
        ASSERT_TRUE(c.execute_batch("INSERT INTO reminders (action_id, remind_at) VALUES (12, '2025-01-01 09:00:00');"));
    }
    if (n >= 13) {
        ASSERT_TRUE(c.execute_batch(
            "INSERT INTO ai_reports (id, report_type, start_date, end_date, content) VALUES ('r', 'daily', '2025-01-01', '2025-01-01', 'x');"));
    }
    if (n >= 15) {
        ASSERT_TRUE(c.execute_batch("INSERT INTO reminder_logs (reminder_id, action_id, action_title) VALUES (1, 12, 'child');"));
    }
}

// A table name cannot be a bound parameter, hence the joined text; pass only names written in the
// tests. A failed query gives -1, which no real count can equal.
std::int64_t count(Connection& c, const std::string& table) {
    auto v = db::sqlite::query_scalar<std::int64_t>(c, "SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(v.has_value()) << table;
    return v.value_or(-1);
}

}  // namespace

TEST(Schema, NewFileHasEveryTableIndexAndInboxInOneCommit) {
    Silence s;
    TempDir dir;
    auto conn = db::init_db(dir / "orvanta.db");
    ASSERT_TRUE(conn.has_value()) << conn.error().to_string();

    auto tables = db::sqlite::query_all(*conn, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                                        [](const Row& r) { return r.get<std::string>(0); });
    std::vector<std::string> expected_tables = {"action_logs", "action_notes_images", "action_progress", "action_references",
                                                "actions", "ai_reports", "blockers", "persons", "progress_images",
                                                "project_collections", "projects", "reminder_logs", "reminders", "settings"};
    EXPECT_EQ(*tables, expected_tables);

    auto indexes = db::sqlite::query_all(*conn, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name",
                                         [](const Row& r) { return r.get<std::string>(0); });
    // A new index, or one lost when a table is rebuilt, changes this number.
    EXPECT_EQ(indexes->size(), 19u);

    // The order is part of the check. `parent_id` stands last because step 3 adds it to an
    // existing table, and SQLite appends added columns.
    EXPECT_EQ(column_names(*conn, "actions"),
              (std::vector<std::string>{"id", "title", "notes", "project_id", "status", "energy_level", "time_estimate", "due_date",
                                        "scheduled_date", "completed_at", "waiting_for_person_id", "waiting_since", "focus_slot",
                                        "focus_date", "sort_order", "created_at", "updated_at", "parent_id"}));
    EXPECT_EQ(column_names(*conn, "projects"),
              (std::vector<std::string>{"id", "name", "project_type", "color", "icon", "sort_order", "is_archived", "created_at",
                                        "updated_at", "status", "description", "goal", "deadline", "collection_id"}));
    EXPECT_EQ(column_names(*conn, "reminders"),
              (std::vector<std::string>{"id", "action_id", "remind_at", "repeat_rule", "is_active", "last_triggered_at", "created_at",
                                        "custom_title"}));

    auto inbox = db::sqlite::query_row(*conn, "SELECT id, name, project_type, color, sort_order, status, is_archived FROM projects",
                                       [](const Row& r) -> error::Result<std::string> {
                                           return std::to_string(*r.get<std::int64_t>(0)) + "|" + *r.get<std::string>(1) + "|" +
                                                  *r.get<std::string>(2) + "|" + *r.get<std::string>(3) + "|" +
                                                  std::to_string(*r.get<int>(4)) + "|" + *r.get<std::string>(5) + "|" +
                                                  std::to_string(*r.get<int>(6));
                                       });
    // The Inbox has id 1, and its sort order of -1 puts it ahead of projects numbered from 0.
    EXPECT_EQ(*inbox, "1|Inbox|inbox|#6B7280|-1|active|0");
    EXPECT_EQ(count(*conn, "projects"), 1);
    // The only setting in a new file is the schema version.
    EXPECT_EQ(count(*conn, "settings"), 1);
    auto stored = db::sqlite::query_scalar<std::string>(*conn, "SELECT value FROM settings WHERE key='schema_version'");
    EXPECT_EQ(*stored, "15");
    // Reads the storage type itself, since a version stored as the integer 15 could look the same
    // once it is turned into text.
    auto type = db::sqlite::query_scalar<std::string>(*conn, "SELECT typeof(value) FROM settings WHERE key='schema_version'");
    EXPECT_EQ(*type, "text");
    // SQLite keeps this switch per connection and not in the file, so opening the database has to
    // set it each time.
    auto fk = db::sqlite::query_scalar<int>(*conn, "PRAGMA foreign_keys");
    EXPECT_EQ(*fk, 1);
    EXPECT_FALSE(conn->in_transaction());
}

TEST(Schema, EveryEarlierVersionMigratesToTheSameSchemaKeepingRows) {
    Silence s;
    TempDir dir;
    // The schema of a newly made file is the measure for every upgraded one.
    std::string reference;
    {
        auto fresh = db::init_db(dir / "fresh.db");
        ASSERT_TRUE(fresh.has_value());
        reference = schema_dump(*fresh);
    }
    // Stops at 14 because 15 is the current version and would have no step left to run.
    for (int n = 1; n <= 14; ++n) {
        SCOPED_TRACE("from version " + std::to_string(n));
        auto path = dir / ("v" + std::to_string(n) + ".db");
        build_version(path, n);
        fill(path, n);
        // Counted before the upgrade, since the number of actions depends on the version: two in
        // versions 1 and 2, three once the child exists. The block closes the connection before
        // `init_db` opens the file.
        std::int64_t actions_before;
        {
            auto c = open_raw(path);
            actions_before = count(c, "actions");
        }
        auto conn = db::init_db(path);
        ASSERT_TRUE(conn.has_value()) << conn.error().to_string();
        // Compares the SQL text that SQLite stored, so the same columns declared in other words or
        // another order fail too.
        EXPECT_EQ(schema_dump(*conn), reference);
        EXPECT_EQ(*db::get_schema_version(*conn), 15);
        EXPECT_EQ(count(*conn, "actions"), actions_before);
        EXPECT_EQ(count(*conn, "blockers"), 1);
        EXPECT_EQ(count(*conn, "action_logs"), 1);
        EXPECT_EQ(*db::sqlite::query_scalar<int>(*conn, "PRAGMA foreign_keys"), 1);
        auto fk_violations = db::sqlite::query_all(*conn, "PRAGMA foreign_key_check", [](const Row&) -> error::Result<int> { return 1; });
        EXPECT_TRUE(fk_violations->empty());
        // Only a file of version 1 holds these rows when step 2 runs; later files get them after
        // it. Being archived goes before being someday: project 7 becomes archived, while 8
        // becomes on_hold.
        if (n == 1) {
            // Rows written before step 2 get their status from it.
            auto statuses = db::sqlite::query_all(*conn, "SELECT id || ':' || status FROM projects ORDER BY id",
                                                  [](const Row& r) { return r.get<std::string>(0); });
            EXPECT_EQ(*statuses, (std::vector<std::string>{"1:active", "7:archived", "8:on_hold", "9:active"}));
        }
        // For versions 3 to 13 step 14 still has to run and gives the child project 9. A file
        // built at 14 is filled after that step, so its child keeps no project.
        if (n >= 3) {
            // Step 14 gives the child the parent's project; step 11 kept the link.
            auto child = db::sqlite::query_scalar<std::string>(*conn, "SELECT parent_id || '/' || COALESCE(project_id, 'null') FROM actions WHERE id = 12");
            EXPECT_EQ(*child, n >= 14 ? "10/null" : "10/9");
        }
        if (n >= 5) {
            EXPECT_EQ(count(*conn, "progress_images"), 1);
            // Entries that exist when step 6 runs get the UTC date of their creation.
            auto occurred = db::sqlite::query_scalar<std::optional<std::string>>(
                *conn, "SELECT occurred_at FROM action_progress WHERE id = 5");
            // Only version 5 has the entry in place before step 6 runs; from 6 on it is inserted
            // without the date and stays NULL. The "?" stands for a failed query, so an error
            // cannot pass for NULL.
            EXPECT_EQ(occurred.value_or("?"), n == 5 ? std::optional<std::string>("2024-03-01") : std::nullopt);
        }
        if (n >= 10) {
            EXPECT_EQ(count(*conn, "reminders"), 1);
        }
        // 'doing' is allowed after the rebuild.
        EXPECT_TRUE(conn->execute("INSERT INTO actions (id, title, status) VALUES (100, 'd', 'doing')").has_value());
        // The rebuilt table must still limit the status to known values; a rebuild that lost the
        // constraint would accept this row.
        EXPECT_FALSE(conn->execute("INSERT INTO actions (title, status) VALUES ('d', 'started')").has_value());
        // Deleting the parent cascades to everything that hangs off its child.
        ASSERT_TRUE(conn->execute("DELETE FROM actions WHERE id = 10").has_value());
        // The child goes with its parent, so neither id may be left.
        EXPECT_EQ(*db::sqlite::query_scalar<std::int64_t>(*conn, "SELECT COUNT(*) FROM actions WHERE id IN (10, 12)"), 0);
        // The only reminder hangs on child 12, so it disappears only if deleting the parent
        // reaches the child and then the child's own rows.
        if (n >= 10) {
            EXPECT_EQ(count(*conn, "reminders"), 0);
        }
    }
}

TEST(Schema, LaterVersionOpensUnchanged) {
    Silence s;
    TempDir dir;
    auto path = dir / "orvanta.db";
    {
        auto c = db::init_db(path);
        ASSERT_TRUE(c.has_value());
        // 16 is one above the current version, as if a newer release had written the file.
        ASSERT_TRUE(c->execute("UPDATE settings SET value = '16' WHERE key = 'schema_version'"));
    }
    // Read after the block has closed its connection, so the bytes are those of a file at rest.
    auto before = read_file(path);
    auto c = db::init_db(path);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(*db::get_schema_version(*c), 16);
    // The right side opens the file a second time before the assignment closes the first
    // connection. A further opening must leave the bytes alone as well.
    c = db::init_db(path);  // close the first
    EXPECT_EQ(read_file(path), before);
}

TEST(Schema, NonNumericVersionOnCurrentFileFailsAndLeavesFileAsItWas) {
    Silence s;
    TempDir dir;
    auto path = dir / "orvanta.db";
    {
        auto c = db::init_db(path);
        ASSERT_TRUE(c.has_value());
        ASSERT_TRUE(c->execute("UPDATE settings SET value = 'abc' WHERE key = 'schema_version'"));
    }
    auto before = read_file(path);
    auto c = db::init_db(path);
    ASSERT_FALSE(c.has_value());
    // A version that is no number does not count as the current one. The steps run again over
    // tables that already have their columns, and SQLite stops at a column added twice.
    EXPECT_NE(c.error().to_string().find("duplicate column name"), std::string::npos) << c.error().to_string();
    EXPECT_EQ(read_file(path), before);
}

TEST(Schema, FailureAtAnyStepLeavesNoTraceOfEarlierSteps) {
    Silence s;
    // Sabotage: a column or table that a step adds already exists, so that step fails.
    struct Case {
        int failing_step;
        const char* sabotage;
    };
    // The failures are spread over the chain: in the first case no step has succeeded yet, while
    // in the last the work of steps 2 to 11 has to be undone. `failing_step` is used only to label
    // the trace.
    const Case cases[] = {
        {2, "ALTER TABLE projects ADD COLUMN status TEXT"},
        {3, "ALTER TABLE actions ADD COLUMN parent_id INTEGER"},
        {6, "CREATE TABLE action_progress (id INTEGER PRIMARY KEY, action_id INTEGER, content TEXT, created_at TEXT, occurred_at TEXT)"},
        {8, "ALTER TABLE projects ADD COLUMN goal TEXT"},
        {11, "CREATE TABLE actions_new (x INTEGER)"},
        {12, "CREATE TABLE reminders (id INTEGER PRIMARY KEY, action_id INTEGER, remind_at TEXT, repeat_rule TEXT, is_active INTEGER, last_triggered_at TEXT, created_at TEXT, custom_title TEXT)"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE("step " + std::to_string(tc.failing_step));
        TempDir dir;
        auto path = dir / "orvanta.db";
        build_version(path, 1);
        fill(path, 1);
        {
            // The sabotage is made and its connection closed before the bytes are read, so it
            // belongs to the state that must be restored.
            auto c = open_raw(path);
            ASSERT_TRUE(c.execute_batch(tc.sabotage));
        }
        auto before = read_file(path);
        auto conn = db::init_db(path);
        ASSERT_FALSE(conn.has_value());
        // Equal bytes are a stronger check than an unchanged version: a table or column left
        // behind by an earlier step would show here.
        EXPECT_EQ(read_file(path), before);
        auto c = open_raw(path);
        EXPECT_EQ(*db::get_schema_version(c), 1);
        EXPECT_FALSE(c.in_transaction());
    }
}

TEST(Schema, SettingsWithoutVersionRowCountsAsZero) {
    Silence s;
    TempDir dir;
    auto path = dir / "orvanta.db";
    {
        auto c = open_raw(path);
        // Creates the first tables without recording a version, which is what sets this file apart
        // from one made by `build_version`.
        ASSERT_TRUE(db::create_initial_schema(c));
        // `fill` opens a second connection while `c` is still open; that works because `c` holds
        // no transaction that would lock the file.
        fill(path, 1);
        EXPECT_EQ(*db::get_schema_version(c), 0);
    }
    auto c = db::init_db(path);
    ASSERT_TRUE(c.has_value()) << c.error().to_string();
    EXPECT_EQ(*db::get_schema_version(*c), 15);
    // Three projects from `fill` and one Inbox. Running step 1 over existing tables must neither
    // drop rows nor add a second Inbox.
    EXPECT_EQ(count(*c, "projects"), 4);
}

TEST(Schema, PathWithInteriorNulFails) {
    // The explicit length keeps all three characters. A C interface would stop at the NUL and open
    // a file named "a", so the path must be refused before it gets that far.
    auto c = db::init_db(std::string("a\0b", 3));
    EXPECT_FALSE(c.has_value());
}
