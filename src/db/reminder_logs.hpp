#pragma once
// Storage of the reminder trigger history. The caller holds the connection lock.

#include "db/sqlite.hpp"
#include "models/reminder_log.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace db::reminder_logs {

using error::Result;
using models::reminder_log::ReminderLog;
using sqlite::Connection;

// One page of rows, newest first, and the number of matching rows over all pages.
using LogPage = std::pair<std::vector<ReminderLog>, std::int64_t>;

// Reads the reminder-log columns (id, reminder_id, action_id, action_title,
// custom_title, project_id, triggered_at) from position 0 on.
Result<ReminderLog> row_to_log(const sqlite::Row& row);

// Records one firing; `triggered_at` takes the local time of the insert.
Result<void> create_log(Connection& conn, std::optional<std::int64_t> reminder_id, std::int64_t action_id,
                        const std::string& action_title, const std::optional<std::string>& custom_title,
                        std::optional<std::int64_t> project_id);

// Pages count from 0. A page size of 0 gives no rows, a negative one no limit.
// A page whose bounds do not fit in 64 bits is InvalidInput.
Result<LogPage> list_logs_by_action(Connection& conn, std::int64_t action_id, std::int64_t page,
                                    std::int64_t page_size);
// With a project, only rows stored with that project.
Result<LogPage> list_logs_paginated(Connection& conn, std::int64_t page, std::int64_t page_size,
                                    std::optional<std::int64_t> project_id);

}  // namespace db::reminder_logs
