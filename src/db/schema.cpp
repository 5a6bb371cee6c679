/*
 * Builds and upgrades the SQLite tables of an action tracker, one schema version at a time. The
 * dispatcher at the end turns a version number into a function, which hands its SQL texts to a
 * shared runner that stops at the first failure. Each version builds on the tables and columns
 * left by those before it, so a new file takes them from 1 upward without gaps. A half-done step
 * is undone only by the transaction around the call.
 */
#include "db/schema.hpp"

#include "logging.hpp"

#include <string>

namespace db {

namespace {

constexpr std::string_view kTarget = "orvanta::db::migrations";

// Stops at the first failure, leaving later texts unrun. What earlier ones did stays in the
// caller's transaction, so the caller has to roll back.
Result<void> run_all(Connection& conn, std::initializer_list<std::string_view> statements) {
    for (auto sql : statements)
        if (auto r = conn.execute_batch(sql); !r) return r;
    return {};
}

// n goes only into the closing message; it neither selects the SQL nor gets stored, so keep it
// equal to the number in the calling function's name.
Result<void> step(Connection& conn, int n, std::string_view announcement,
                  std::initializer_list<std::string_view> statements) {
    logging::info(kTarget, announcement);
    if (auto r = run_all(conn, statements); !r) return r;
    // Logged before the surrounding transaction commits, so it tells that the SQL ran, not that
    // the change is on disk.
    logging::info(kTarget, "Migration to v" + std::to_string(n) + " completed");
    return {};
}

// Has no closing parenthesis; migrate_to_v11 adds it. parent_id names actions although the text
// first creates actions_new: once the old table is dropped and the new one takes its name, the
// reference points to the table itself.
constexpr std::string_view kActionsColumnsV11 = R"(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    notes TEXT,
    project_id INTEGER,
    status TEXT NOT NULL DEFAULT 'inbox' CHECK (status IN ('inbox', 'ready', 'doing', 'blocked', 'waiting', 'done', 'dropped')),
    energy_level TEXT CHECK (energy_level IN ('high', 'medium', 'low')),
    time_estimate INTEGER,
    due_date TEXT,
    scheduled_date TEXT,
    completed_at TEXT,
    waiting_for_person_id INTEGER,
    waiting_since TEXT,
    focus_slot TEXT CHECK (focus_slot IN ('mit1', 'mit2', 'mit3')),
    focus_date TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    parent_id INTEGER REFERENCES actions(id) ON DELETE CASCADE,
    FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE SET NULL,
    FOREIGN KEY (waiting_for_person_id) REFERENCES persons(id) ON DELETE SET NULL
)";

}  // namespace

// Running this on existing tables leaves them as they are, even if their columns differ. The
// status CHECK already admits 'doing', so for a file built from here v11 rebuilds actions under
// the same rule.
Result<void> create_initial_schema(Connection& conn) {
    logging::info(kTarget, "Creating initial database schema...");
    // Tables come before the indexes and the row that need them. The Inbox project has the fixed
    // id 1, and sort_order -1 puts it ahead of the default 0 in an ascending sort.
    auto r = run_all(conn, {
        R"(CREATE TABLE IF NOT EXISTS projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    project_type TEXT NOT NULL DEFAULT 'active' CHECK (project_type IN ('inbox', 'active', 'someday', 'reference')),
    color TEXT,
    icon TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    is_archived INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
        R"(CREATE TABLE IF NOT EXISTS persons (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    email TEXT,
    phone TEXT,
    notes TEXT,
    is_archived INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
        R"(CREATE TABLE IF NOT EXISTS actions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    notes TEXT,
    project_id INTEGER,
    status TEXT NOT NULL DEFAULT 'inbox' CHECK (status IN ('inbox', 'ready', 'doing', 'blocked', 'waiting', 'done', 'dropped')),
    energy_level TEXT CHECK (energy_level IN ('high', 'medium', 'low')),
    time_estimate INTEGER,
    due_date TEXT,
    scheduled_date TEXT,
    completed_at TEXT,
    waiting_for_person_id INTEGER,
    waiting_since TEXT,
    focus_slot TEXT CHECK (focus_slot IN ('mit1', 'mit2', 'mit3')),
    focus_date TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE SET NULL,
    FOREIGN KEY (waiting_for_person_id) REFERENCES persons(id) ON DELETE SET NULL
))",
        R"(CREATE TABLE IF NOT EXISTS blockers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_id INTEGER NOT NULL REFERENCES actions(id) ON DELETE CASCADE,
    blocker_type TEXT NOT NULL CHECK (blocker_type IN ('action', 'external', 'time', 'resource', 'decision')),
    description TEXT NOT NULL,
    blocking_action_id INTEGER REFERENCES actions(id) ON DELETE SET NULL,
    expected_resolve_date TEXT,
    resolved_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
        R"(CREATE TABLE IF NOT EXISTS action_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_id INTEGER NOT NULL REFERENCES actions(id) ON DELETE CASCADE,
    log_type TEXT NOT NULL CHECK (log_type IN ('created', 'status_changed', 'updated', 'note_added', 'completed', 'dropped')),
    old_value TEXT,
    new_value TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
        R"(CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
        R"(CREATE INDEX IF NOT EXISTS idx_actions_status ON actions(status);
CREATE INDEX IF NOT EXISTS idx_actions_project_id ON actions(project_id);
CREATE INDEX IF NOT EXISTS idx_actions_focus_date ON actions(focus_date);
CREATE INDEX IF NOT EXISTS idx_actions_due_date ON actions(due_date);
CREATE INDEX IF NOT EXISTS idx_blockers_action_id ON blockers(action_id);
CREATE INDEX IF NOT EXISTS idx_action_logs_action_id ON action_logs(action_id);)",
        "INSERT OR IGNORE INTO projects (id, name, project_type, color, sort_order) VALUES (1, 'Inbox', 'inbox', '#6B7280', -1)",
    });
    if (!r) return r;
    logging::info(kTarget, "Initial schema created successfully");
    return {};
}

// Archiving wins over type: a 'someday' project becomes 'archived' with is_archived = 1 and
// 'on_hold' with 0. The three conditions do not overlap, so the updates could run in any order
// once the column exists.
Result<void> migrate_to_v2(Connection& conn) {
    // SQLite's ADD COLUMN has no IF NOT EXISTS, so running this step twice fails on the duplicate
    // column, as do the other steps that add one.
    return step(conn, 2, "Migrating to schema v2: Adding project status field...",
                {
                    "ALTER TABLE projects ADD COLUMN status TEXT DEFAULT 'active'",
                    "UPDATE projects SET status = 'archived' WHERE is_archived = 1",
                    "UPDATE projects SET status = 'on_hold' WHERE project_type = 'someday' AND is_archived = 0",
                    "UPDATE projects SET status = 'active' WHERE project_type IN ('active', 'inbox', 'reference') AND is_archived = 0",
                    "CREATE INDEX IF NOT EXISTS idx_projects_status ON projects(status)",
                });
}

// Existing actions get NULL and stay top-level. With foreign keys enforced, deleting a parent
// deletes its subtasks at every depth.
Result<void> migrate_to_v3(Connection& conn) {
    return step(conn, 3, "Migrating to schema v3: Adding parent_id for subtasks...",
                {
                    "ALTER TABLE actions ADD COLUMN parent_id INTEGER REFERENCES actions(id) ON DELETE CASCADE",
                    "CREATE INDEX IF NOT EXISTS idx_actions_parent_id ON actions(parent_id)",
                });
}

// The kinds in ref_type are fixed by the table's CHECK, so allowing another takes a rebuild like
// the one in migrate_to_v11.
Result<void> migrate_to_v4(Connection& conn) {
    return step(conn, 4, "Migrating to schema v4: Creating action_references table...",
                {
                    R"(CREATE TABLE IF NOT EXISTS action_references (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_id INTEGER NOT NULL REFERENCES actions(id) ON DELETE CASCADE,
    ref_type TEXT NOT NULL CHECK (ref_type IN ('file', 'folder', 'url')),
    path TEXT NOT NULL,
    title TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
                    "CREATE INDEX IF NOT EXISTS idx_action_references_action_id ON action_references(action_id)",
                });
}

// Deleting an action removes its progress rows, and with them their image rows. The cascade
// touches rows only; a file that file_name refers to is not affected.
Result<void> migrate_to_v5(Connection& conn) {
    return step(conn, 5, "Migrating to schema v5: Creating progress tables...",
                {
                    R"(CREATE TABLE IF NOT EXISTS action_progress (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_id INTEGER NOT NULL REFERENCES actions(id) ON DELETE CASCADE,
    content TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
                    "CREATE INDEX IF NOT EXISTS idx_action_progress_action_id ON action_progress(action_id)",
                    R"(CREATE TABLE IF NOT EXISTS progress_images (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    progress_id INTEGER NOT NULL REFERENCES action_progress(id) ON DELETE CASCADE,
    file_name TEXT NOT NULL,
    original_name TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
                    "CREATE INDEX IF NOT EXISTS idx_progress_images_progress_id ON progress_images(progress_id)",
                });
}

// SQLite refuses a default such as datetime('now') on a column added to a table with rows, so the
// column is added empty and then filled. date() keeps only the day. Later inserts that omit
// occurred_at store NULL.
Result<void> migrate_to_v6(Connection& conn) {
    return step(conn, 6, "Migrating to schema v6: Adding occurred_at to action_progress...",
                {
                    "ALTER TABLE action_progress ADD COLUMN occurred_at TEXT",
                    "UPDATE action_progress SET occurred_at = date(created_at)",
                });
}

// Keyed to the action itself, unlike progress_images, so deleting progress entries leaves these
// rows alone.
Result<void> migrate_to_v7(Connection& conn) {
    return step(conn, 7, "Migrating to schema v7: Creating action_notes_images table...",
                {
                    R"(CREATE TABLE IF NOT EXISTS action_notes_images (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_id INTEGER NOT NULL REFERENCES actions(id) ON DELETE CASCADE,
    file_name TEXT NOT NULL,
    original_name TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
                    "CREATE INDEX IF NOT EXISTS idx_action_notes_images_action_id ON action_notes_images(action_id)",
                });
}

// SQLite adds one column per ALTER, hence three statements. Existing projects hold NULL in all
// three.
Result<void> migrate_to_v8(Connection& conn) {
    return step(conn, 8, "Migrating to schema v8: Adding project description, goal, deadline...",
                {
                    "ALTER TABLE projects ADD COLUMN description TEXT",
                    "ALTER TABLE projects ADD COLUMN goal TEXT",
                    "ALTER TABLE projects ADD COLUMN deadline TEXT",
                });
}

// Existing projects start with a NULL collection_id. Deleting a collection sets it back to NULL,
// so the projects survive.
Result<void> migrate_to_v9(Connection& conn) {
    return step(conn, 9, "Migrating to schema v9: Adding project_collections table and projects.collection_id...",
                {
                    R"(CREATE TABLE IF NOT EXISTS project_collections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    color TEXT,
    description TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
                    "ALTER TABLE projects ADD COLUMN collection_id INTEGER REFERENCES project_collections(id) ON DELETE SET NULL",
                    "CREATE INDEX IF NOT EXISTS idx_projects_collection_id ON projects(collection_id)",
                });
}

// action_id is not unique, so an action may have several reminders. The second index suits a
// search for active reminders due by some time: it goes to is_active = 1 and reads on in remind_at
// order.
Result<void> migrate_to_v10(Connection& conn) {
    return step(conn, 10, "Migrating to schema v10: Creating reminders table...",
                {
                    R"(CREATE TABLE IF NOT EXISTS reminders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_id INTEGER NOT NULL REFERENCES actions(id) ON DELETE CASCADE,
    remind_at TEXT NOT NULL,
    repeat_rule TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    last_triggered_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
                    "CREATE INDEX IF NOT EXISTS idx_reminders_action_id ON reminders(action_id)",
                    "CREATE INDEX IF NOT EXISTS idx_reminders_active ON reminders(is_active, remind_at)",
                });
}

// Changes the CHECK by rebuilding the table. Ids are copied, so rows elsewhere still match their
// action. Foreign keys have to be off before the transaction starts, as SQLite ignores the switch
// inside one; with them on, DROP TABLE would first delete the rows and cascade into blockers,
// action_logs and the other dependent tables.
Result<void> migrate_to_v11(Connection& conn) {
    // Both column lists are written out, so the copy does not depend on column order. Renaming the
    // old table away first could make SQLite rewrite the references in other tables to follow it.
    // Indexes vanish with the dropped table, so all five are made again, including the one from
    // v3.
    static const std::string batch = std::string("CREATE TABLE actions_new (") + std::string(kActionsColumnsV11) + R"();
INSERT INTO actions_new (id, title, notes, project_id, status, energy_level, time_estimate, due_date, scheduled_date, completed_at, waiting_for_person_id, waiting_since, focus_slot, focus_date, sort_order, created_at, updated_at, parent_id)
    SELECT id, title, notes, project_id, status, energy_level, time_estimate, due_date, scheduled_date, completed_at, waiting_for_person_id, waiting_since, focus_slot, focus_date, sort_order, created_at, updated_at, parent_id FROM actions;
DROP TABLE actions;
ALTER TABLE actions_new RENAME TO actions;
CREATE INDEX IF NOT EXISTS idx_actions_status ON actions(status);
CREATE INDEX IF NOT EXISTS idx_actions_project_id ON actions(project_id);
CREATE INDEX IF NOT EXISTS idx_actions_focus_date ON actions(focus_date);
CREATE INDEX IF NOT EXISTS idx_actions_due_date ON actions(due_date);
CREATE INDEX IF NOT EXISTS idx_actions_parent_id ON actions(parent_id);)";
    return step(conn, 11, "Migrating to schema v11: Adding 'doing' to actions status CHECK constraint...", {batch});
}

// Existing reminders hold NULL here, so readers of custom_title must allow for it.
Result<void> migrate_to_v12(Connection& conn) {
    return step(conn, 12, "Migrating to schema v12: Adding custom_title to reminders...",
                {"ALTER TABLE reminders ADD COLUMN custom_title TEXT"});
}

// The id is text, so SQLite generates none and the inserter supplies it. A second plain insert
// with the same type, start and end fails; another end_date is accepted.
Result<void> migrate_to_v13(Connection& conn) {
    return step(conn, 13, "Migrating to schema v13: Creating ai_reports table...",
                {
                    R"(CREATE TABLE IF NOT EXISTS ai_reports (
    id TEXT PRIMARY KEY,
    report_type TEXT NOT NULL,
    start_date TEXT NOT NULL,
    end_date TEXT NOT NULL,
    content TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
))",
                    "CREATE UNIQUE INDEX IF NOT EXISTS idx_ai_reports_unique ON ai_reports(report_type, start_date, end_date)",
                });
}

// With a parent in project 3, a subtask's NULL becomes 3. Subtasks that have a project keep it,
// and if the parent has none the value stays NULL.
Result<void> migrate_to_v14(Connection& conn) {
    // No comma separates the two literals, so they form one UPDATE. With a comma, the first half
    // would run without its WHERE and set project_id to NULL on top-level actions.
    return step(conn, 14, "Migrating to schema v14: Backfill subtask project_id from parent...",
                {"UPDATE actions SET project_id = (SELECT parent.project_id FROM actions AS parent WHERE parent.id = actions.parent_id) "
                 "WHERE parent_id IS NOT NULL AND project_id IS NULL"});
}

// Titles and project_id are stored in the log itself, so later edits elsewhere do not change it.
// reminder_id has no REFERENCES, so a row can outlive its reminder, but it goes with its action.
// triggered_at defaults to local time while created_at columns default to UTC: at UTC+2, 12:00 UTC
// is stored as 14:00.
Result<void> migrate_to_v15(Connection& conn) {
    return step(conn, 15, "Migrating to schema v15: Creating reminder_logs table...",
                {
                    R"(CREATE TABLE IF NOT EXISTS reminder_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    reminder_id INTEGER,
    action_id INTEGER NOT NULL REFERENCES actions(id) ON DELETE CASCADE,
    action_title TEXT NOT NULL,
    custom_title TEXT,
    project_id INTEGER,
    triggered_at TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
))",
                    R"(CREATE INDEX IF NOT EXISTS idx_reminder_logs_action_id ON reminder_logs(action_id);
CREATE INDEX IF NOT EXISTS idx_reminder_logs_triggered_at ON reminder_logs(triggered_at);
CREATE INDEX IF NOT EXISTS idx_reminder_logs_project_id ON reminder_logs(project_id);)",
                });
}

// Runs just the one step, without checking that the earlier ones were applied. Version 1 is
// steps[0] and 15 is steps[14].
Result<void> run_step(Connection& conn, int n) {
    using Fn = Result<void> (*)(Connection&);
    static constexpr Fn steps[] = {create_initial_schema, migrate_to_v2,  migrate_to_v3,  migrate_to_v4,  migrate_to_v5,
                                   migrate_to_v6,         migrate_to_v7,  migrate_to_v8,  migrate_to_v9,  migrate_to_v10,
                                   migrate_to_v11,        migrate_to_v12, migrate_to_v13, migrate_to_v14, migrate_to_v15};
    // The limit has to grow with the array: too low makes the last step unreachable, too high
    // reads past the end. 0 and 16 are refused here.
    if (n < 1 || n > 15) return error::fail(error::AppError::database("no such schema step: " + std::to_string(n)));
    return steps[n - 1](conn);
}

}  // namespace db
