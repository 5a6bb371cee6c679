/*
 * Appends reminder firings to reminder_logs and reads them back page by page. Both list functions
 * go through read_page, which checks the bounds, counts the matching rows and then fetches one
 * page through row_to_log. Each filter therefore exists twice, in a count statement and in a page
 * statement, and the two have to stay in step or the total stops describing the pages.
 */
#include "db/reminder_logs.hpp"

#include "db/sqlite.hpp"

namespace db::reminder_logs {

using sqlite::Row;

namespace {

// Adjacent string literals are joined at compile time, which gives the three page statements one
// column list. Its order is the order in which row_to_log unpacks.
#define ORVANTA_LOG_COLUMNS "id, reminder_id, action_id, action_title, custom_title, project_id, triggered_at"

constexpr std::string_view kPageByAction = "SELECT " ORVANTA_LOG_COLUMNS
                                           " FROM reminder_logs WHERE action_id = ?1"
                                           " ORDER BY triggered_at DESC, id DESC LIMIT ?2 OFFSET ?3";
constexpr std::string_view kPageByProject = "SELECT " ORVANTA_LOG_COLUMNS
                                            " FROM reminder_logs WHERE project_id = ?1"
                                            " ORDER BY triggered_at DESC, id DESC LIMIT ?2 OFFSET ?3";
// With no filter to bind, the limit and offset move down to ?1 and ?2.
constexpr std::string_view kPageAll = "SELECT " ORVANTA_LOG_COLUMNS
                                      " FROM reminder_logs"
                                      " ORDER BY triggered_at DESC, id DESC LIMIT ?1 OFFSET ?2";

#undef ORVANTA_LOG_COLUMNS

// Counts first, then reads the page; `args` bind before the limit and offset.
template <class... Args>
Result<LogPage> read_page(Connection& conn, std::string_view count_sql, std::string_view page_sql, std::int64_t page,
                          std::int64_t page_size, const Args&... args) {
    // The check has to come first: the next line takes the offset without testing it.
    if (auto ok = models::reminder_log::check_page(page, page_size); !ok) return error::fail(ok.error());
    const std::int64_t offset = *models::reminder_log::page_offset(page, page_size);
    auto total = sqlite::query_scalar<std::int64_t>(conn, count_sql, args...);
    if (!total) return error::fail(total.error());
    // Bind order gives the placeholders their meaning. With an action id, the id is ?1, the page
    // size ?2 and the offset ?3; LIMIT 20 OFFSET 40 then skips the 40 newest rows. An offset past
    // the last row gives an empty page beside the full total.
    auto rows = sqlite::query_all(conn, page_sql, row_to_log, args..., page_size, offset);
    if (!rows) return error::fail(rows.error());
    return LogPage{std::move(*rows), *total};
}

}  // namespace

Result<ReminderLog> row_to_log(const Row& row) {
    auto cols = sqlite::read_columns<std::int64_t, std::optional<std::int64_t>, std::int64_t, std::string,
                                     std::optional<std::string>, std::optional<std::int64_t>, std::string>(row);
    if (!cols) return error::fail(cols.error());
    auto& [id, reminder_id, action_id, action_title, custom_title, project_id, triggered_at] = *cols;
    return ReminderLog{id,          reminder_id, action_id, std::move(action_title), std::move(custom_title),
                       project_id, std::move(triggered_at)};
}

// The title and project are written into the log row itself, so reading the history needs no join
// to the action.
Result<void> create_log(Connection& conn, std::optional<std::int64_t> reminder_id, std::int64_t action_id,
                        const std::string& action_title, const std::optional<std::string>& custom_title,
                        std::optional<std::int64_t> project_id) {
    auto done = conn.execute(
        "INSERT INTO reminder_logs (reminder_id, action_id, action_title, custom_title, project_id)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        reminder_id, action_id, action_title, custom_title, project_id);
    if (!done) return error::fail(done.error());
    return {};
}

Result<LogPage> list_logs_by_action(Connection& conn, std::int64_t action_id, std::int64_t page,
                                    std::int64_t page_size) {
    return read_page(conn, "SELECT COUNT(*) FROM reminder_logs WHERE action_id = ?1", kPageByAction, page, page_size,
                     action_id);
}

Result<LogPage> list_logs_paginated(Connection& conn, std::int64_t page, std::int64_t page_size,
                                    std::optional<std::int64_t> project_id) {
    // The unfiltered case needs its own statements, because in SQL "project_id = NULL" matches no
    // row. Without a project the list covers all rows, those stored with no project included.
    if (project_id)
        return read_page(conn, "SELECT COUNT(*) FROM reminder_logs WHERE project_id = ?1", kPageByProject, page,
                         page_size, *project_id);
    return read_page(conn, "SELECT COUNT(*) FROM reminder_logs", kPageAll, page, page_size);
}

}  // namespace db::reminder_logs
