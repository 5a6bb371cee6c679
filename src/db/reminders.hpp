#pragma once
// Storage of reminders. The caller holds the connection lock.

#include "db/sqlite.hpp"
#include "models/reminder.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db::reminders {

using error::Result;
using models::reminder::Reminder;
using sqlite::Connection;

// A reminder that may fire now, with its action's title and project.
struct DueReminder {
    Reminder reminder;
    std::string action_title;
    std::optional<std::int64_t> project_id;

    bool operator==(const DueReminder&) const = default;
};

// Reads the reminder columns (id, action_id, remind_at, repeat_rule, is_active,
// last_triggered_at, created_at, custom_title) from position 0 on.
Result<Reminder> row_to_reminder(const sqlite::Row& row);

Result<Reminder> get_reminder(Connection& conn, std::int64_t id);
// Earliest `remind_at` first; fired and inactive ones included.
Result<std::vector<Reminder>> list_reminders_by_action(Connection& conn, std::int64_t action_id);
Result<Reminder> create_reminder(Connection& conn, std::int64_t action_id,
                                 const models::reminder::CreateReminderInput& input);
// A new time or rule re-arms the reminder (active again, no last firing); a
// custom title alone does not. Nothing given writes nothing.
Result<Reminder> update_reminder(Connection& conn, std::int64_t id, const models::reminder::UpdateReminderInput& input);
// Deletes the reminder; its log rows stay. Answers the number of rows deleted.
Result<int> delete_reminder(Connection& conn, std::int64_t id);

// Active reminders whose local `remind_at` has been reached and that have not
// fired yet or carry a repeat rule, earliest first. Whether a repeating one is
// due by its rule is the scheduler's decision.
Result<std::vector<DueReminder>> find_due_reminders(Connection& conn);

}  // namespace db::reminders
