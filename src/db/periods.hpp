#pragma once
// Local calendar days set against the stored UTC stamps.
//
// The stamps in the database are UTC ("%Y-%m-%d %H:%M:%S", as the engine's
// datetime('now') writes them); the days a user asks about are days of the
// local calendar. A local day becomes the half-open span of UTC instants it
// covers, written in the stored form, so a query compares
// "datetime(stamp) >= from AND datetime(stamp) < until" and stays exact at
// both midnights (datetime() also brings a 'T', a 'Z', an offset or a
// fraction of a second to that form).
//
// The zone is the process's (TZ, else /etc/localtime). SQLite's 'localtime'
// modifier follows the same zone, so SQL and these helpers agree; each entry
// point calls tzset() so that a changed TZ is followed by both.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace db::periods {

using Clock = std::chrono::system_clock;

// The refusal of a day argument that is not a "%Y-%m-%d" date.
inline constexpr std::string_view kBadDate = "日期无效，应为 YYYY-MM-DD 格式";

// Strict "%Y-%m-%d": four-digit year, two-digit month and day, a real date.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);
std::string format_date(std::chrono::year_month_day day);

// The local calendar date of an instant, "%Y-%m-%d".
std::string local_date(Clock::time_point t);

// The first instant of a local calendar day (where midnight does not exist,
// the first instant that carries the day's date).
std::chrono::sys_seconds day_start(std::chrono::year_month_day day);

// An instant in the stored form, "%Y-%m-%d %H:%M:%S" in UTC.
std::string utc_stamp(std::chrono::sys_seconds t);

// The UTC instants of the local days first..last (both included): [from, until).
struct UtcSpan {
    std::string from, until;
};
std::optional<UtcSpan> local_days(std::string_view first, std::string_view last);
UtcSpan local_days(std::chrono::year_month_day first, std::chrono::year_month_day last);

// A stored UTC stamp ("%Y-%m-%d %H:%M:%S", a 'T' for the space, a fraction
// and a trailing 'Z' accepted) as local wall-clock time "%Y-%m-%d %H:%M:%S";
// nullopt for any other text.
std::optional<std::string> local_stamp(std::string_view stored);

}  // namespace db::periods
