/*
 * Lists, creates, changes and deletes the reminders of actions. Creating and updating check the
 * time text before with_conn is called; after that the work is left to db::reminders, while
 * deletion is a single statement here.
 */
#include "commands/reminders.hpp"

#include "commands/common.hpp"
#include "db/reminders.hpp"

namespace commands::reminders {

using common::with_conn;
using db::sqlite::Connection;

error::Result<std::vector<Reminder>> list_reminders(state::AppState& st, std::int64_t action_id) {
    return with_conn(st, [&](Connection& c) { return db::reminders::list_reminders_by_action(c, action_id); });
}

error::Result<Reminder> create_reminder(state::AppState& st, std::int64_t action_id,
                                        models::reminder::CreateReminderInput input) {
    // Required on creation, so the check has no condition; the field name is passed along with the
    // value.
    ORVANTA_CHECK(common::check_local_time("remind_at", input.remind_at));
    return with_conn(st, [&](Connection& c) { return db::reminders::create_reminder(c, action_id, input); });
}

error::Result<Reminder> update_reminder(state::AppState& st, std::int64_t id, models::reminder::UpdateReminderInput input) {
    // The time is optional in an update: when absent there is nothing to check, and dereferencing
    // it would be undefined.
    if (input.remind_at) ORVANTA_CHECK(common::check_local_time("remind_at", *input.remind_at));
    return with_conn(st, [&](Connection& c) { return db::reminders::update_reminder(c, id, input); });
}

error::Result<void> delete_reminder(state::AppState& st, std::int64_t id) {
    return common::execute_locked(st, "DELETE FROM reminders WHERE id = ?1", id);
}

}  // namespace commands::reminders
