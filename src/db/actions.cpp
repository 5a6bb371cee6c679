/*
 * Reads and writes actions and their notes images through SQL on the connection it is given.
 * Action queries share one column list and one row mapper, so a change to the columns has to reach
 * both. Writes that take several statements sit in a *_steps function, which the public function
 * of the same name runs through sqlite::atomically; the steps must not be called outside it, or a
 * failure halfway would leave partial changes. Creating an action, updating it and changing its
 * status also add a row to action_logs, and those functions end by reading the action back, so
 * callers get the values the database filled in.
 */
#include "db/actions.hpp"

namespace db::actions {

using models::action::ActionStatus;
using models::action::ChangeStatusInput;
using models::action::CreateActionInput;
using models::action::ListActionsFilter;
using models::action::ReorderActionInput;
using models::action::SetFocusSlotInput;
using models::action::UpdateActionInput;
using sqlite::Row;
using sqlite::RowReader;

namespace {

// The trailing space matters: the FROM clause is appended directly. The order of the columns must
// match the positions in row_to_image.
constexpr std::string_view kImageColumns = "SELECT id, action_id, file_name, original_name, created_at ";

std::string action_sql(std::string_view tail) {
    std::string sql(kActionColumns);
    sql += tail;
    return sql;
}

// Turns an optional enumeration value into its stored text; an empty optional stays empty, so that
// the column receives NULL.
template <class E>
std::optional<std::string_view> text_of(const std::optional<E>& e) {
    if (!e) return std::nullopt;
    return models::action::to_str(*e);
}

Result<ActionNotesImage> row_to_image(const Row& row) {
    ActionNotesImage img;
    RowReader r(row);
    r(0, img.id)(1, img.action_id)(2, img.file_name)(3, img.original_name)(4, img.created_at);
    return r.finish(std::move(img));
}

}  // namespace

Result<Action> row_to_action(const Row& row) {
    Action a;
    std::string status;
    std::optional<std::string> energy;
    std::optional<std::string> slot;
    RowReader r(row);
    // Positions follow kActionColumns from 0 (id) to 17 (updated_at). A column inserted in the
    // middle shifts all later numbers. The three enumerations are read as text first and converted
    // below.
    r(0, a.id)(1, a.title)(2, a.notes)(3, a.project_id)(4, a.parent_id)(5, status)(6, energy)(7, a.time_estimate);
    r(8, a.due_date)(9, a.scheduled_date)(10, a.completed_at)(11, a.waiting_for_person_id)(12, a.waiting_since);
    r(13, slot)(14, a.focus_date)(15, a.sort_order)(16, a.created_at)(17, a.updated_at);
    // A status text that is not recognised reads as Inbox, so one odd row does not make a whole
    // listing fail.
    a.status = models::action::status_from_str(status).value_or(ActionStatus::Inbox);
    if (energy) a.energy_level = models::action::energy_from_str(*energy);
    if (slot) a.focus_slot = models::action::slot_from_str(*slot);
    return r.finish(std::move(a));
}

Result<Action> get_action(Connection& conn, std::int64_t id) {
    // Built once, on the first call, and reused afterwards.
    static const std::string sql = action_sql("FROM actions WHERE id = ?1");
    return sqlite::query_row(conn, sql, row_to_action, id);
}

namespace {
// The bound statement of list_actions.
Result<sqlite::Statement> list_statement(Connection& conn, const std::optional<ListActionsFilter>& filter) {
    // The constant condition lets every filter append its own " AND ..." without knowing whether
    // it comes first. The placeholders carry no numbers, so values must be pushed in the order
    // their conditions are added. With a status and a project the text ends in "1=1 AND status = ?
    // AND project_id = ? AND parent_id IS NULL", with two values.
    std::string sql = action_sql("FROM actions WHERE 1=1");
    std::vector<sqlite::Value> values;
    if (filter) {
        if (filter->status) {
            sql += " AND status = ?";
            values.push_back(sqlite::to_value(models::action::to_str(*filter->status)));
        }
        if (filter->project_id) {
            sql += " AND project_id = ?";
            values.push_back(*filter->project_id);
        }
        if (filter->parent_id) {
            sql += " AND parent_id = ?";
            values.push_back(*filter->parent_id);
        }
        if (filter->focus_date) {
            sql += " AND focus_date = ?";
            values.push_back(*filter->focus_date);
        }
        // Adds no placeholder and so pushes no value. Combined with a project_id it matches no
        // row.
        if (filter->no_project.value_or(false)) sql += " AND project_id IS NULL";
    }
    // Applies with any other filter too: listing by project or focus date still leaves out
    // subtasks unless their parent is named.
    if (!filter || !filter->parent_id) sql += " AND parent_id IS NULL";
    sql += " ORDER BY sort_order ASC, created_at DESC";

    auto st = conn.prepare(sql);
    if (!st) return error::fail(st.error());
    if (auto b = st->bind_values(values); !b) return error::fail(b.error());
    return st;
}
}  // namespace

Result<void> for_each_action(Connection& conn, const std::optional<ListActionsFilter>& filter,
                             const std::function<bool(Action&)>& fn) {
    auto st = list_statement(conn, filter);
    if (!st) return error::fail(st.error());
    for (;;) {
        // Rows are mapped as they are stepped, so an error in a later row is returned after `fn`
        // has already received the earlier ones. The statement stays open while `fn` runs.
        auto has = st->step();
        if (!has) return error::fail(has.error());
        if (!*has) return {};
        auto a = row_to_action(st->row());
        if (!a) return error::fail(a.error());
        if (!fn(*a)) return {};
    }
}

Result<std::vector<Action>> list_actions(Connection& conn, const std::optional<ListActionsFilter>& filter) {
    auto st = list_statement(conn, filter);
    if (!st) return error::fail(st.error());
    // Kept across calls and shared by all filters, so it can only be a hint: the previous listing
    // may have had a very different length.
    static sqlite::SizeHint hint;
    return sqlite::collect_rows(*st, row_to_action, &hint);
}

namespace {
Result<Action> create_action_steps(Connection& conn, const CreateActionInput& input) {
    const ActionStatus status = input.status.value_or(ActionStatus::Inbox);
    const std::string_view status_text = models::action::to_str(status);

    std::optional<std::int64_t> project_id = input.project_id;
    // An explicit project wins over the parent's. The parent is consulted at creation only, so
    // moving it to another project later does not move the subtask through this code.
    if (!project_id && input.parent_id) {
        // A subtask takes its parent's project; a failed lookup leaves it without one.
        auto parent_project = sqlite::query_optional(
            conn, "SELECT project_id FROM actions WHERE id = ?1",
            [](const Row& r) { return r.get<std::optional<std::int64_t>>(0); }, *input.parent_id);
        // Three layers are opened here: the query succeeded, the parent row exists, and its
        // project may itself be NULL, in which case the subtask has none either.
        if (parent_project && *parent_project) project_id = **parent_project;
    }

    // An action made waiting starts its wait now, whether or not the person is known
    // yet (a later status change names the person and starts the wait again).
    auto ins = conn.execute(
        "INSERT INTO actions (title, notes, project_id, parent_id, status, energy_level, time_estimate, due_date, "
        "scheduled_date, waiting_since) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "CASE WHEN ?5 = 'waiting' THEN datetime('now') END)",
        input.title, input.notes, project_id, input.parent_id, status_text, text_of(input.energy_level),
        input.time_estimate, input.due_date, input.scheduled_date);
    if (!ins) return error::fail(ins.error());
    // Has to be read before the log insert below, which would replace the connection's last row id
    // with its own.
    const std::int64_t id = conn.last_insert_rowid();

    auto log = conn.execute("INSERT INTO action_logs (action_id, log_type, new_value) VALUES (?1, 'created', ?2)", id,
                            status_text);
    if (!log) return error::fail(log.error());
    return get_action(conn, id);
}
}  // namespace

// The savepoint nests, which lets batch_create_actions call this inside its own transaction.
Result<Action> create_action(Connection& conn, const CreateActionInput& input) {
    return sqlite::atomically(conn, [&] { return create_action_steps(conn, input); });
}

Result<std::vector<Action>> list_subtasks(Connection& conn, std::int64_t parent_id) {
    static const std::string sql = action_sql("FROM actions WHERE parent_id = ?1 ORDER BY sort_order ASC, created_at DESC");
    return sqlite::query_all(conn, sql, row_to_action, parent_id);
}

namespace {
// Collects the supplied fields into one UPDATE. Status is not among them: it goes through
// change_action_status, which also maintains the waiting and completion columns and the reminders.
Result<Action> update_action_steps(Connection& conn, std::int64_t id, const UpdateActionInput& input) {
    sqlite::Assignments set;
    if (input.title) set.set("title = ?", *input.title);
    // For these four an explicit null stores NULL: Patch::value is empty then.
    if (!input.notes.absent()) set.set("notes = ?", input.notes.value);
    if (!input.project_id.absent()) set.set("project_id = ?", input.project_id.value);
    if (!input.energy_level.absent()) set.set("energy_level = ?", text_of(input.energy_level.value));
    if (!input.time_estimate.absent()) set.set("time_estimate = ?", input.time_estimate.value);
    if (input.due_date) set.set("due_date = ?", *input.due_date);
    if (input.scheduled_date) set.set("scheduled_date = ?", *input.scheduled_date);
    if (input.sort_order) set.set("sort_order = ?", *input.sort_order);
    // Leaves before the log insert, so an empty update adds no 'updated' entry.
    if (set.empty()) return get_action(conn, id);

    if (auto r = set.run(conn, "actions", id, true); !r) return error::fail(r.error());
    // Records only that an update happened; the changed fields and their old values are not kept.
    auto log = conn.execute("INSERT INTO action_logs (action_id, log_type) VALUES (?1, 'updated')", id);
    if (!log) return error::fail(log.error());
    return get_action(conn, id);
}
}  // namespace

Result<Action> update_action(Connection& conn, std::int64_t id, const UpdateActionInput& input) {
    return sqlite::atomically(conn, [&] { return update_action_steps(conn, id, input); });
}

Result<std::pair<std::int32_t, std::int32_t>> count_subtasks(Connection& conn, std::int64_t parent_id) {
    // Dropped children count in the total but not as done: one done, one dropped and one open
    // child give (3, 1).
    return sqlite::query_row(
        conn,
        "SELECT COUNT(*) as total, SUM(CASE WHEN status = 'done' THEN 1 ELSE 0 END) as done "
        "FROM actions WHERE parent_id = ?1",
        [](const Row& row) -> Result<std::pair<std::int32_t, std::int32_t>> {
            std::int32_t total = 0;
            // SUM over no rows is NULL while COUNT is 0, so an action without children needs the
            // optional to come out as (0, 0).
            std::optional<std::int32_t> done;
            RowReader r(row);
            r(0, total)(1, done);
            return r.finish(std::pair{total, done.value_or(0)});
        },
        parent_id);
}

namespace {
Result<Action> set_focus_slot_steps(Connection& conn, std::int64_t id, const SetFocusSlotInput& input) {
    const std::string_view slot = models::action::to_str(input.slot);
    // Clears the slot before it is taken, so the previous holder loses both slot and date. If
    // action 7 holds a slot on some day and action 9 asks for it, 7 ends with NULL in both
    // columns. The id condition spares the action itself when it already holds the slot.
    auto freed = conn.execute(
        "UPDATE actions SET focus_slot = NULL, focus_date = NULL, updated_at = datetime('now') "
        "WHERE focus_slot = ?1 AND focus_date = ?2 AND id != ?3",
        slot, input.date, id);
    if (!freed) return error::fail(freed.error());
    auto taken = conn.execute(
        "UPDATE actions SET focus_slot = ?1, focus_date = ?2, updated_at = datetime('now') WHERE id = ?3", slot,
        input.date, id);
    if (!taken) return error::fail(taken.error());
    return get_action(conn, id);
}
}  // namespace

Result<Action> set_focus_slot(Connection& conn, std::int64_t id, const SetFocusSlotInput& input) {
    return sqlite::atomically(conn, [&] { return set_focus_slot_steps(conn, id, input); });
}

Result<void> reorder_actions(Connection& conn, const std::vector<ReorderActionInput>& items) {
    auto tx = sqlite::Transaction::begin(conn);
    if (!tx) return error::fail(tx.error());
    for (const auto& item : items) {
        auto r = conn.execute("UPDATE actions SET sort_order = ?1, updated_at = datetime('now') WHERE id = ?2",
                              item.sort_order, item.id);
        // Returning without commit drops the transaction, which undoes the rows already
        // renumbered. If an id occurs twice, its last entry decides.
        if (!r) return error::fail(r.error());
    }
    return tx->commit();
}

Result<std::vector<Action>> list_all_subtasks(Connection& conn) {
    // Sorting by parent first keeps siblings next to each other, so a caller can group them in one
    // pass; within a parent the order is that of list_subtasks.
    static const std::string sql =
        action_sql("FROM actions WHERE parent_id IS NOT NULL ORDER BY parent_id ASC, sort_order ASC, created_at DESC");
    auto st = conn.prepare(sql);
    if (!st) return error::fail(st.error());
    static sqlite::SizeHint hint;
    return sqlite::collect_rows(*st, row_to_action, &hint);
}

Result<std::vector<Action>> batch_create_actions(Connection& conn, const std::vector<CreateActionInput>& inputs) {
    auto tx = sqlite::Transaction::begin(conn);
    if (!tx) return error::fail(tx.error());
    std::vector<Action> created;
    created.reserve(inputs.size());
    for (const auto& input : inputs) {
        // Each creation has its own savepoint inside the outer transaction. A failure at the third
        // input therefore also takes back the first two, although their savepoints had ended well.
        auto a = create_action(conn, input);
        if (!a) return error::fail(a.error());
        created.push_back(std::move(*a));
    }
    if (auto c = tx->commit(); !c) return error::fail(c.error());
    return created;
}

namespace {
Result<Action> change_action_status_steps(Connection& conn, std::int64_t id, const ChangeStatusInput& input) {
    // Read before the UPDATE because the log needs the old status, which the UPDATE overwrites.
    auto before = get_action(conn, id);
    if (!before) return error::fail(before.error());
    const std::string_view old_text = models::action::to_str(before->status);
    const std::string_view new_text = models::action::to_str(input.status);

    // The starting value is a placeholder: each branch assigns its own result, and the single
    // check after the switch covers them all.
    Result<int> updated = 0;
    switch (input.status) {
        case ActionStatus::Waiting:
            // Setting Waiting again restarts the wait and replaces the person, with NULL if the
            // input names none.
            updated = conn.execute(
                "UPDATE actions SET status = ?1, waiting_for_person_id = ?2, waiting_since = datetime('now'), "
                "updated_at = datetime('now') WHERE id = ?3",
                new_text, input.waiting_for_person_id, id);
            break;
        case ActionStatus::Done:
            updated = conn.execute(
                "UPDATE actions SET status = ?1, completed_at = datetime('now'), updated_at = datetime('now') "
                "WHERE id = ?2",
                new_text, id);
            break;
        default:
            // Any status other than Waiting and Done clears the completion time and the wait, so
            // an action reopened from Done no longer looks completed.
            updated = conn.execute(
                "UPDATE actions SET status = ?1, completed_at = NULL, waiting_for_person_id = NULL, "
                "waiting_since = NULL, updated_at = datetime('now') WHERE id = ?2",
                new_text, id);
            break;
    }
    if (!updated) return error::fail(updated.error());

    // Written even when the status stays the same; old and new value are then equal.
    auto log = conn.execute(
        "INSERT INTO action_logs (action_id, log_type, old_value, new_value) VALUES (?1, 'status_changed', ?2, ?3)", id,
        old_text, new_text);
    if (!log) return error::fail(log.error());

    // Reminders are switched off here but not back on when the action is reopened later.
    if (input.status == ActionStatus::Done || input.status == ActionStatus::Dropped) {
        auto off = conn.execute("UPDATE reminders SET is_active = 0 WHERE action_id = ?1 AND is_active = 1", id);
        if (!off) return error::fail(off.error());
    }
    return get_action(conn, id);
}
}  // namespace

Result<Action> change_action_status(Connection& conn, std::int64_t id, const ChangeStatusInput& input) {
    return sqlite::atomically(conn, [&] { return change_action_status_steps(conn, id, input); });
}

Result<std::vector<Action>> carry_over_focus_actions(Connection& conn, const std::string& today) {
    // Dates compare as text, which follows the calendar only because year, month and day stand in
    // that order with fixed widths. The subquery ignores status, so a finished action of today
    // still occupies its slot. Its IS NOT NULL is essential: a single NULL in the list would make
    // NOT IN true for no row, and nothing would move.
    auto moved = conn.execute(
        "UPDATE actions SET focus_date = ?1, updated_at = datetime('now') "
        "WHERE focus_slot IS NOT NULL AND focus_date IS NOT NULL AND focus_date < ?1 "
        "AND status NOT IN ('done', 'dropped') "
        "AND focus_slot NOT IN (SELECT focus_slot FROM actions WHERE focus_date = ?1 AND focus_slot IS NOT NULL)",
        today);
    if (!moved) return error::fail(moved.error());
    // Includes today's finished focus actions as well, and promises no order.
    static const std::string sql = action_sql("FROM actions WHERE focus_date = ?1 AND focus_slot IS NOT NULL");
    return sqlite::query_all(conn, sql, row_to_action, today);
}

Result<std::vector<ActionNotesImage>> list_action_notes_images(Connection& conn, std::int64_t action_id) {
    static const std::string sql =
        std::string(kImageColumns) + "FROM action_notes_images WHERE action_id = ?1 ORDER BY created_at ASC";
    return sqlite::query_all(conn, sql, row_to_image, action_id);
}

Result<ActionNotesImage> create_action_notes_image(Connection& conn, std::int64_t action_id, const std::string& file_name,
                                                   const std::optional<std::string>& original_name) {
    auto ins = conn.execute("INSERT INTO action_notes_images (action_id, file_name, original_name) VALUES (?1, ?2, ?3)",
                            action_id, file_name, original_name);
    if (!ins) return error::fail(ins.error());
    static const std::string sql = std::string(kImageColumns) + "FROM action_notes_images WHERE id = ?1";
    // The row id is taken straight after the insert; reading the row back supplies created_at,
    // which the insert does not set.
    return sqlite::query_row(conn, sql, row_to_image, conn.last_insert_rowid());
}

}  // namespace db::actions
