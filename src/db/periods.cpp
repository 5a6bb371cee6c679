#include "db/periods.hpp"

#include <charconv>
#include <ctime>

namespace db::periods {

using namespace std::chrono;

namespace {

// Reads `len` decimal digits at `at` into `out`.
bool number_at(std::string_view s, size_t at, size_t len, int& out) {
    if (at + len > s.size()) return false;
    for (size_t i = at; i < at + len; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    std::from_chars(s.data() + at, s.data() + at + len, out);
    return true;
}

std::string formatted(const std::tm& tm, const char* format) {
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

std::tm tm_of(year_month_day d) {
    std::tm tm{};
    tm.tm_year = int(d.year()) - 1900;
    tm.tm_mon = int(unsigned(d.month())) - 1;
    tm.tm_mday = int(unsigned(d.day()));
    return tm;
}

std::optional<std::tm> local_tm(sys_seconds t) {
    std::time_t tt = static_cast<std::time_t>(t.time_since_epoch().count());
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return std::nullopt;
    return tm;
}

// The local date of an instant as a day count, for ordering.
std::optional<sys_days> local_day_of(sys_seconds t) {
    auto tm = local_tm(t);
    if (!tm) return std::nullopt;
    return sys_days{year(tm->tm_year + 1900) / month(unsigned(tm->tm_mon + 1)) / day(unsigned(tm->tm_mday))};
}

}  // namespace

std::optional<year_month_day> parse_date(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    int y = 0, m = 0, d = 0;
    if (!number_at(s, 0, 4, y) || !number_at(s, 5, 2, m) || !number_at(s, 8, 2, d)) return std::nullopt;
    year_month_day ymd{year(y), month(unsigned(m)), day(unsigned(d))};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

std::string format_date(year_month_day d) { return formatted(tm_of(d), "%Y-%m-%d"); }

std::string local_date(Clock::time_point t) {
    tzset();
    auto tm = local_tm(floor<seconds>(t));
    if (!tm) return format_date(year_month_day{floor<days>(t)});
    return formatted(*tm, "%Y-%m-%d");
}

sys_seconds day_start(year_month_day d) {
    // Every zone's offset lies well within a day of UTC, so the local day
    // starts within 26 hours of the UTC midnight of the same date. The local
    // date moves forward with time (a zone that steps back over midnight
    // repeats an hour of the day before, not of this one), so the first
    // instant of the day is found by bisection.
    const sys_days target{d};
    const sys_seconds utc_midnight{target};
    sys_seconds before = utc_midnight - hours(26);  // still an earlier local day
    sys_seconds at = utc_midnight + hours(26);      // already the day or later
    while (at - before > seconds(1)) {
        sys_seconds mid = before + (at - before) / 2;
        auto day_of_mid = local_day_of(mid);
        if (day_of_mid && *day_of_mid >= target) at = mid;
        else before = mid;
    }
    return at;
}

std::string utc_stamp(sys_seconds t) {
    const sys_days d = floor<days>(t);
    std::tm tm = tm_of(year_month_day{d});
    const hh_mm_ss hms{t - d};
    tm.tm_hour = int(hms.hours().count());
    tm.tm_min = int(hms.minutes().count());
    tm.tm_sec = int(hms.seconds().count());
    return formatted(tm, "%Y-%m-%d %H:%M:%S");
}

UtcSpan local_days(year_month_day first, year_month_day last) {
    tzset();
    const year_month_day after{sys_days{last} + days(1)};
    return UtcSpan{utc_stamp(day_start(first)), utc_stamp(day_start(after))};
}

std::optional<UtcSpan> local_days(std::string_view first, std::string_view last) {
    auto a = parse_date(first), b = parse_date(last);
    if (!a || !b) return std::nullopt;
    return local_days(*a, *b);
}

std::optional<std::string> local_stamp(std::string_view s) {
    if (s.size() < 19 || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':') return std::nullopt;
    auto d = parse_date(s.substr(0, 10));
    int h = 0, mi = 0, se = 0;
    if (!d || !number_at(s, 11, 2, h) || !number_at(s, 14, 2, mi) || !number_at(s, 17, 2, se) || h > 23 || mi > 59 ||
        se > 59)
        return std::nullopt;
    std::string_view rest = s.substr(19);
    if (!rest.empty() && rest.back() == 'Z') rest.remove_suffix(1);
    if (!rest.empty()) {
        if (rest.size() < 2 || rest[0] != '.') return std::nullopt;
        for (char c : rest.substr(1))
            if (c < '0' || c > '9') return std::nullopt;
    }
    tzset();
    auto tm = local_tm(sys_days{*d} + hours(h) + minutes(mi) + seconds(se));
    if (!tm) return std::nullopt;
    return formatted(*tm, "%Y-%m-%d %H:%M:%S");
}

}  // namespace db::periods
