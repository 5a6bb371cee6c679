#pragma once
// Reminder commands.

#include "error.hpp"
#include "models/reminder.hpp"
#include "state.hpp"

#include <cstdint>
#include <vector>

namespace commands::reminders {

using models::reminder::Reminder;

error::Result<std::vector<Reminder>> list_reminders(state::AppState& st, std::int64_t action_id);
error::Result<Reminder> create_reminder(state::AppState& st, std::int64_t action_id,
                                        models::reminder::CreateReminderInput input);
error::Result<Reminder> update_reminder(state::AppState& st, std::int64_t id, models::reminder::UpdateReminderInput input);
// Null whether or not a row matched; the reminder's log rows stay.
error::Result<void> delete_reminder(state::AppState& st, std::int64_t id);

}  // namespace commands::reminders
