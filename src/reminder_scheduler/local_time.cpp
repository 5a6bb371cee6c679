/*
 * Turns local date-times into fixed 19-character text and back, and moves them by whole days.
 * Parsing checks the shape, then the digits, then the ranges, so a value it returns formats back
 * to the same text. The process's time zone enters only in local_now; the rest is plain calendar
 * arithmetic.
 */
#include "reminder_scheduler/local_time.hpp"

#include <charconv>
#include <ctime>

namespace reminder_scheduler {

using namespace std::chrono;

namespace {
// The years std::chrono::year can hold, as day counts, so that a day within them converts to a
// calendar date.
constexpr long long kMinDay = local_days(year(-32767) / January / 1).time_since_epoch().count();
constexpr long long kMaxDay = local_days(year(32767) / December / 31).time_since_epoch().count();

// Reads s without a bounds check, so the caller tests the length first. Signs and spaces are
// refused: "+9" gives nullopt.
std::optional<int> digits(std::string_view s, size_t pos, size_t width) {
    int v = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

void put(std::string& out, int v, int width) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    for (int n = int(end - buf); n < width; ++n) out += '0';
    out.append(buf, end);
}
}  // namespace

std::optional<LocalDateTime> LocalDateTime::plus_days(long long n) const {
    long long d = 0;
    // n can be as large as a repeat rule's 64-bit interval, so the sum is checked for overflow
    // before its range is.
    if (__builtin_add_overflow(static_cast<long long>(day.time_since_epoch().count()), n, &d)) return std::nullopt;
    if (d < kMinDay || d > kMaxDay) return std::nullopt;
    return LocalDateTime{local_days(days(d)), time_of_day};
}

std::optional<LocalDateTime> parse_local(std::string_view s) {
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
    auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    auto h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    if (!y || !mo || !d || !h || !mi || !se || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
    year_month_day ymd{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
    // Refuses days the month lacks, such as 2023-02-29.
    if (!ymd.ok()) return std::nullopt;
    return LocalDateTime{local_days(ymd), hours(*h) + minutes(*mi) + seconds(*se)};
}

std::string format_local(const LocalDateTime& t) {
    year_month_day ymd{t.day};
    hh_mm_ss hms{floor<seconds>(t.time_of_day)};
    std::string out;
    put(out, int(ymd.year()), 4);
    out += '-';
    put(out, int(unsigned(ymd.month())), 2);
    out += '-';
    put(out, int(unsigned(ymd.day())), 2);
    out += ' ';
    put(out, int(hms.hours().count()), 2);
    out += ':';
    put(out, int(hms.minutes().count()), 2);
    out += ':';
    put(out, int(hms.seconds().count()), 2);
    return out;
}

LocalDateTime local_now() {
    auto now = system_clock::now();
    auto whole = floor<seconds>(now);
    std::time_t t = system_clock::to_time_t(whole);
    // localtime_r, unlike localtime, need not read the time zone settings itself.
    tzset();
    std::tm tm{};
    localtime_r(&t, &tm);
    year_month_day ymd{year(tm.tm_year + 1900), month(unsigned(tm.tm_mon + 1)), day(unsigned(tm.tm_mday))};
    return LocalDateTime{local_days(ymd), hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec) +
                                              duration_cast<nanoseconds>(now - whole)};
}

}  // namespace reminder_scheduler
