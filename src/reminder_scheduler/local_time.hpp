#pragma once
// Naive local wall-clock date-times: a calendar day and a time of day, with no
// time zone. Adding a day keeps the time of day, also across a daylight-saving
// change, which is what a reminder "every day at 09:00" means.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace reminder_scheduler {

struct LocalDateTime {
    std::chrono::local_days day;
    std::chrono::nanoseconds time_of_day{0};  // [0, 24h)

    auto operator<=>(const LocalDateTime&) const = default;

    // n whole days later (or earlier); nullopt outside the representable years.
    std::optional<LocalDateTime> plus_days(long long n) const;
    std::chrono::weekday weekday() const { return std::chrono::weekday(day); }
};

// Parses exactly "%Y-%m-%d %H:%M:%S".
std::optional<LocalDateTime> parse_local(std::string_view text);
// "%Y-%m-%d %H:%M:%S" (the fraction dropped).
std::string format_local(const LocalDateTime& t);
// The system clock in the process's time zone, with the fraction of a second.
LocalDateTime local_now();

}  // namespace reminder_scheduler
