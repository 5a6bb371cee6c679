/*
 * Writes trigger history rows as JSON and does the arithmetic of paging through them. Pages count
 * from 0. PaginatedReminderLogs::make runs check_page first and then works out whether more rows
 * follow, so a page record it returns has bounds that fit in 64 bits.
 */
#include "models/reminder_log.hpp"

namespace models::reminder_log {

using json::to_json_value;

Json ReminderLog::to_json() const {
    Json j = Json::object();
    j["id"] = id;
    j["reminder_id"] = to_json_value(reminder_id);
    j["action_id"] = action_id;
    j["action_title"] = action_title;
    j["custom_title"] = to_json_value(custom_title);
    j["project_id"] = to_json_value(project_id);
    j["triggered_at"] = triggered_at;
    return j;
}

std::optional<std::int64_t> page_offset(std::int64_t page, std::int64_t page_size) {
    std::int64_t out = 0;
    // The builtin reports overflow as true instead of wrapping. Page 2 of size 50 gives 100, the
    // rows that come before the page.
    if (__builtin_mul_overflow(page, page_size, &out)) return std::nullopt;
    return out;
}

std::optional<std::int64_t> page_end(std::int64_t page, std::int64_t page_size) {
    std::int64_t next = 0;
    std::int64_t out = 0;
    // The addition needs its own check, since the largest 64-bit page would overflow before the
    // multiplication. Page 2 of size 50 gives 3 × 50 = 150.
    if (__builtin_add_overflow(page, std::int64_t{1}, &next)) return std::nullopt;
    if (__builtin_mul_overflow(next, page_size, &out)) return std::nullopt;
    return out;
}

error::Result<void> check_page(std::int64_t page, std::int64_t page_size) {
    // A page size below 1 would say more rows follow forever.
    if (page < 0) return error::fail(error::AppError::invalid_input("`page` must be 0 or more, not " + std::to_string(page)));
    if (page_size < 1)
        return error::fail(error::AppError::invalid_input("`pageSize` must be 1 or more, not " + std::to_string(page_size)));
    if (!page_offset(page, page_size) || !page_end(page, page_size))
        return error::fail(error::AppError::invalid_input("page " + std::to_string(page) + " of size " +
                                                          std::to_string(page_size) + " is out of range"));
    return {};
}

error::Result<PaginatedReminderLogs> PaginatedReminderLogs::make(std::vector<ReminderLog> logs, std::int64_t total,
                                                                 std::int64_t page, std::int64_t page_size) {
    // Must come before the dereference below: page_end is none on overflow, and check_page has
    // ruled that out.
    if (auto ok = check_page(page, page_size); !ok) return error::fail(ok.error());
    // Strictly less: page 1 of size 20 ends at 40, so a total of 41 has more and a total of 40
    // does not.
    const bool more = *page_end(page, page_size) < total;
    return PaginatedReminderLogs{std::move(logs), total, page, page_size, more};
}

Json PaginatedReminderLogs::to_json() const {
    Json j = Json::object();
    j["logs"] = to_json_value(logs);
    j["total"] = total;
    j["page"] = page;
    j["page_size"] = page_size;
    j["has_more"] = has_more;
    return j;
}

}  // namespace models::reminder_log
