/*
 * Reads one page of reminder logs, either with an optional project filter or for one action. Both
 * commands run their query inside with_conn and pass its result to page_of, which builds the
 * answer.
 */
#include "commands/reminder_logs.hpp"

#include "commands/common.hpp"
#include "db/reminder_logs.hpp"

namespace commands::reminder_logs {

using db::sqlite::Connection;

namespace {
// Takes the rows by value so that the list can be moved into the answer; page and page_size are
// repeated there as the caller sent them.
error::Result<PaginatedReminderLogs> page_of(error::Result<db::reminder_logs::LogPage> rows, std::int64_t page,
                                             std::int64_t page_size) {
    // Must come first: a failed result has no pair to read, and its error is passed on unchanged.
    if (!rows) return error::fail(rows.error());
    return PaginatedReminderLogs::make(std::move(rows->first), rows->second, page, page_size);
}
}  // namespace

error::Result<PaginatedReminderLogs> list_reminder_logs(state::AppState& st, std::int64_t page, std::int64_t page_size,
                                                        std::optional<std::int64_t> project_id) {
    return common::with_conn(st, [&](Connection& c) {
        return page_of(db::reminder_logs::list_logs_paginated(c, page, page_size, project_id), page, page_size);
    });
}

error::Result<PaginatedReminderLogs> list_reminder_logs_by_action(state::AppState& st, std::int64_t action_id,
                                                                  std::int64_t page, std::int64_t page_size) {
    return common::with_conn(st, [&](Connection& c) {
        return page_of(db::reminder_logs::list_logs_by_action(c, action_id, page, page_size), page, page_size);
    });
}

}  // namespace commands::reminder_logs
