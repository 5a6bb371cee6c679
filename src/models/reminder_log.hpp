#pragma once
// The trigger history of reminders: one row per firing, and one page of it.

#include "error.hpp"
#include "models/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace models::reminder_log {

using json::Json;

struct ReminderLog {
    std::int64_t id = 0;
    std::optional<std::int64_t> reminder_id;  // may name a reminder deleted since
    std::int64_t action_id = 0;
    std::string action_title;
    std::optional<std::string> custom_title;
    std::optional<std::int64_t> project_id;  // the action's project when it fired
    std::string triggered_at;                // local time

    Json to_json() const;
    bool operator==(const ReminderLog&) const = default;
};

// page × page size; none when the product does not fit in 64 bits.
std::optional<std::int64_t> page_offset(std::int64_t page, std::int64_t page_size);
// (page + 1) × page size; none when it does not fit in 64 bits.
std::optional<std::int64_t> page_end(std::int64_t page, std::int64_t page_size);
// InvalidInput unless both of the above fit.
error::Result<void> check_page(std::int64_t page, std::int64_t page_size);

struct PaginatedReminderLogs {
    std::vector<ReminderLog> logs;  // newest first
    std::int64_t total = 0;
    std::int64_t page = 0;
    std::int64_t page_size = 0;
    bool has_more = false;  // (page + 1) × page size < total

    // Fills the page record from the page's rows and the total; a page whose
    // end does not fit in 64 bits is InvalidInput.
    static error::Result<PaginatedReminderLogs> make(std::vector<ReminderLog> logs, std::int64_t total,
                                                     std::int64_t page, std::int64_t page_size);

    Json to_json() const;
    bool operator==(const PaginatedReminderLogs&) const = default;
};

}  // namespace models::reminder_log
