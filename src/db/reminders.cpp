/*
 * Stores reminders and picks out those that may fire now. row_to_reminder reads the eight reminder
 * columns for single, per-action and due queries alike, and row_to_due adds the action's title and
 * project behind them. Whether a reminder is due depends on is_active, remind_at,
 * last_triggered_at and repeat_rule together, which is why update_reminder resets two of them when
 * the schedule changes.
 */
#include "db/reminders.hpp"

#include "db/sqlite.hpp"

namespace db::reminders {

using sqlite::Row;

namespace {

#define ORVANTA_REMINDER_COLUMNS \
    "id, action_id, remind_at, repeat_rule, is_active, last_triggered_at, created_at, custom_title"

constexpr std::string_view kSelectById = "SELECT " ORVANTA_REMINDER_COLUMNS " FROM reminders WHERE id = ?1";

constexpr std::string_view kSelectByAction =
    "SELECT " ORVANTA_REMINDER_COLUMNS " FROM reminders WHERE action_id = ?1 ORDER BY remind_at ASC, id ASC";

#undef ORVANTA_REMINDER_COLUMNS

// The time test compares text: datetime() yields "YYYY-MM-DD HH:MM:SS", so remind_at needs that
// layout, in local time, to sort correctly. A reminder without a rule drops out once
// last_triggered_at is set, while one with a rule keeps coming back as long as it is active.
constexpr std::string_view kSelectDue =
    "SELECT r.id, r.action_id, r.remind_at, r.repeat_rule, r.is_active, r.last_triggered_at, r.created_at,\n"
    "       r.custom_title, a.title, a.project_id\n"
    "FROM reminders r\n"
    "JOIN actions a ON r.action_id = a.id\n"
    "WHERE r.is_active = 1\n"
    "  AND r.remind_at <= datetime('now', 'localtime')\n"
    "  AND (r.last_triggered_at IS NULL OR r.repeat_rule IS NOT NULL)\n"
    "ORDER BY r.remind_at ASC, r.id ASC";

Result<DueReminder> row_to_due(const Row& row) {
    auto reminder = row_to_reminder(row);
    if (!reminder) return error::fail(reminder.error());
    // Positions 0 to 7 belong to row_to_reminder, so the action's columns start at 8. Another
    // reminder column would shift this number and the select list of kSelectDue.
    auto action = sqlite::read_columns<std::string, std::optional<std::int64_t>>(row, 8);
    if (!action) return error::fail(action.error());
    auto& [title, project_id] = *action;
    return DueReminder{std::move(*reminder), std::move(title), project_id};
}

}  // namespace

Result<Reminder> row_to_reminder(const Row& row) {
    auto cols = sqlite::read_columns<std::int64_t, std::int64_t, std::string, std::optional<std::string>, std::int32_t,
                                     std::optional<std::string>, std::string, std::optional<std::string>>(row);
    if (!cols) return error::fail(cols.error());
    auto& [id, action_id, remind_at, repeat_rule, is_active, last_triggered_at, created_at, custom_title] = *cols;
    return Reminder{id,
                    action_id,
                    std::move(remind_at),
                    std::move(repeat_rule),
                    is_active != 0,
                    std::move(last_triggered_at),
                    std::move(created_at),
                    std::move(custom_title)};
}

Result<Reminder> get_reminder(Connection& conn, std::int64_t id) {
    return sqlite::query_row(conn, kSelectById, row_to_reminder, id);
}

Result<std::vector<Reminder>> list_reminders_by_action(Connection& conn, std::int64_t action_id) {
    return sqlite::query_all(conn, kSelectByAction, row_to_reminder, action_id);
}

Result<Reminder> create_reminder(Connection& conn, std::int64_t action_id,
                                 const models::reminder::CreateReminderInput& input) {
    auto done = conn.execute(
        "INSERT INTO reminders (action_id, remind_at, repeat_rule, custom_title) VALUES (?1, ?2, ?3, ?4)", action_id,
        input.remind_at, input.repeat_rule, input.custom_title);
    if (!done) return error::fail(done.error());
    return get_reminder(conn, conn.last_insert_rowid());
}

Result<Reminder> update_reminder(Connection& conn, std::int64_t id, const models::reminder::UpdateReminderInput& input) {
    sqlite::Assignments set;
    set.set_if("remind_at = ?", input.remind_at);
    set.set_if("repeat_rule = ?", input.repeat_rule);
    // The custom title has three cases: absent leaves the column alone, empty text clears it to
    // NULL, other text is stored.
    if (input.custom_title) {
        if (input.custom_title->empty()) set.set("custom_title = ?", sqlite::null);
        else set.set("custom_title = ?", *input.custom_title);
    }
    // This test precedes the fixed assignments below, so an empty set still means that the input
    // carried nothing.
    if (set.empty()) return get_reminder(conn, id);
    // A one-time reminder that has fired and is moved to a later time would stay excluded by
    // kSelectDue if last_triggered_at kept its value.
    if (input.remind_at || input.repeat_rule) {
        set.set_fixed("is_active = 1");
        set.set_fixed("last_triggered_at = NULL");
    }
    if (auto r = set.run(conn, "reminders", id, false); !r) return error::fail(r.error());
    return get_reminder(conn, id);
}

// An unknown id shows as a count of 0, not as an error.
Result<int> delete_reminder(Connection& conn, std::int64_t id) {
    return conn.execute("DELETE FROM reminders WHERE id = ?1", id);
}

Result<std::vector<DueReminder>> find_due_reminders(Connection& conn) {
    return sqlite::query_all(conn, kSelectDue, row_to_due);
}

}  // namespace db::reminders
