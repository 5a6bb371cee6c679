#pragma once
// Reminder-log commands: one page of the trigger history.

#include "error.hpp"
#include "models/reminder_log.hpp"
#include "state.hpp"

#include <cstdint>
#include <optional>

namespace commands::reminder_logs {

using models::reminder_log::PaginatedReminderLogs;

// All logs, or those of one project; pages count from 0.
error::Result<PaginatedReminderLogs> list_reminder_logs(state::AppState& st, std::int64_t page, std::int64_t page_size,
                                                        std::optional<std::int64_t> project_id);
error::Result<PaginatedReminderLogs> list_reminder_logs_by_action(state::AppState& st, std::int64_t action_id,
                                                                  std::int64_t page, std::int64_t page_size);

}  // namespace commands::reminder_logs
