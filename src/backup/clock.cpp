/*
 * Converts between system-clock instants and the UTC texts and DOS fields used for backups.
 * Writing goes through utc_fields, which splits an instant into calendar fields, and put, which
 * pads them. Parsing runs the other way: digits reads fixed-width numbers, from_fields checks them
 * and builds whole seconds, and on_clock admits only what the clock can hold. Text that does not
 * fit gives an empty optional.
 */
#include "backup/clock.hpp"

#include <charconv>

namespace backup::clock {

namespace {

using namespace std::chrono;

struct Fields {
    int year, month, day, hour, minute, second;
};

// Floors instead of truncating, so times before 1970 still get a time of day from 00:00:00 to
// 23:59:59: half a second before the epoch is 23:59:59 on 1969-12-31.
Fields utc_fields(SysTime t) {
    auto secs = floor<seconds>(t);
    auto day = floor<days>(secs);
    year_month_day ymd{day};
    hh_mm_ss hms{secs - day};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(hms.hours().count()),
            int(hms.minutes().count()), int(hms.seconds().count())};
}

// The width is a minimum: longer numbers are written whole, and a minus sign is not counted in it.
void put(std::string& out, long long v, int width) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v);
    (void)ec;
    if (v < 0) out += '-';
    for (int n = int(end - buf); n < width; ++n) out += '0';
    out.append(buf, end);
}

// Reads exactly `width` decimal digits at `pos`.
std::optional<int> digits(std::string_view s, size_t pos, size_t width) {
    // Callers may pass a position past the end; the check turns that into an empty result before
    // any byte is read.
    if (pos + width > s.size()) return std::nullopt;
    int v = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Counted in whole seconds, which hold any four-digit year.
std::optional<sys_seconds> from_fields(const Fields& f) {
    // Second 60 is let through for leap seconds and rolls over in the sum below: 23:59:60 becomes
    // 00:00:00 of the next day.
    if (f.month < 1 || f.month > 12 || f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
    year_month_day ymd{year{f.year}, month{unsigned(f.month)}, day{unsigned(f.day)}};
    if (!ymd.ok()) return std::nullopt;
    return sys_seconds(sys_days(ymd)) + hours(f.hour) + minutes(f.minute) + seconds(f.second);
}

// The instant on the system clock, or none when the clock cannot hold it
// (about 1677 to 2262 in nanoseconds): such a time reads as unparsable.
std::optional<SysTime> on_clock(sys_seconds s, nanoseconds fraction) {
    constexpr auto kFirst = ceil<seconds>(SysTime::min());
    constexpr auto kLast = floor<seconds>(SysTime::max());
    if (s < kFirst || s > kLast) return std::nullopt;
    // The clock's last second is only partly representable, so its fraction is compared before the
    // addition, which could otherwise overflow.
    if (s == kLast && fraction > SysTime::max() - SysTime(kLast)) return std::nullopt;
    return SysTime(s) + fraction;
}

}  // namespace

std::string stamp(SysTime t) {
    auto f = utc_fields(t);
    std::string out;
    put(out, f.year, 4);
    put(out, f.month, 2);
    put(out, f.day, 2);
    out += '_';
    put(out, f.hour, 2);
    put(out, f.minute, 2);
    put(out, f.second, 2);
    return out;
}

std::optional<SysTime> parse_stamp(std::string_view s) {
    if (s.size() != 15 || s[8] != '_') return std::nullopt;
    auto y = digits(s, 0, 4), mo = digits(s, 4, 2), d = digits(s, 6, 2);
    auto h = digits(s, 9, 2), mi = digits(s, 11, 2), se = digits(s, 13, 2);
    // from_fields would accept second 60, but a stamp must not contain it.
    if (!y || !mo || !d || !h || !mi || !se || *se > 59) return std::nullopt;
    auto t = from_fields({*y, *mo, *d, *h, *mi, *se});
    if (!t) return std::nullopt;
    return on_clock(*t, nanoseconds(0));
}

std::string rfc3339(SysTime t) {
    auto f = utc_fields(t);
    std::string out;
    put(out, f.year, 4);
    out += '-';
    put(out, f.month, 2);
    out += '-';
    put(out, f.day, 2);
    out += 'T';
    put(out, f.hour, 2);
    out += ':';
    put(out, f.minute, 2);
    out += ':';
    put(out, f.second, 2);
    // Measured from the same floored second that utc_fields uses, so the fraction is never
    // negative, even before 1970.
    auto nanos = duration_cast<nanoseconds>(t - floor<seconds>(t)).count();
    if (nanos != 0) {
        out += '.';
        // Picks the shortest of 3, 6 or 9 digits that loses nothing: 250,000,000 ns gives ".250",
        // 1,500 ns gives ".000001500".
        if (nanos % 1'000'000 == 0) put(out, nanos / 1'000'000, 3);
        else if (nanos % 1'000 == 0) put(out, nanos / 1'000, 6);
        else put(out, nanos, 9);
    }
    return out + "+00:00";
}

std::optional<SysTime> parse_rfc3339(std::string_view s) {
    // YYYY-MM-DD(T|t| )HH:MM:SS[.f+](Z|z|(+|-)HH:MM)
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    auto h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
    size_t pos = 19;
    long long nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        size_t start = pos;
        // Weight of the first fraction digit in nanoseconds: ".25" adds 200,000,000 and
        // 50,000,000. After nine digits it reaches 0, so further digits are accepted but dropped
        // without rounding.
        long long scale = 100'000'000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            nanos += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    if (pos >= s.size()) return std::nullopt;
    int offset_minutes = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int sign = s[pos] == '-' ? -1 : 1;
        auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
        if (!oh || !om || pos + 3 >= s.size() || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset_minutes = sign * (*oh * 60 + *om);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    auto t = from_fields({*y, *mo, *d, *h, *mi, *se});
    if (!t) return std::nullopt;
    // The offset is subtracted to reach UTC, so 10:00+02:00 becomes 08:00. This happens in whole
    // seconds, before the range check, so only the final instant has to fit the clock.
    return on_clock(*t - minutes(offset_minutes), nanoseconds(nanos));
}

DosTime dos_time(SysTime t) {
    auto f = utc_fields(t);
    if (f.year < 1980 || f.year > 2107) return {0, (0 << 9) | (1 << 5) | 1};
    // Seconds are halved to fit five bits, so odd ones round down: 13:45:31 packs as 26624 + 1440
    // + 15 = 28079 and reads back as 13:45:30.
    return {std::uint16_t((f.hour << 11) | (f.minute << 5) | (f.second / 2)),
            std::uint16_t(((f.year - 1980) << 9) | (f.month << 5) | f.day)};
}

}  // namespace backup::clock
