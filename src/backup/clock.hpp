#pragma once
// Time texts of the backup area: archive stamps, RFC 3339 instants and the
// MS-DOS date and time fields of ZIP entries. All in UTC.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace backup::clock {

using SysTime = std::chrono::system_clock::time_point;

// "%Y%m%d_%H%M%S" of the instant, in UTC (15 characters).
std::string stamp(SysTime t);
// Parses a whole "%Y%m%d_%H%M%S" text as a UTC time.
std::optional<SysTime> parse_stamp(std::string_view text);

// RFC 3339 in UTC with a numeric zero offset, never "Z":
// "%Y-%m-%dT%H:%M:%S", then ".fff", ".ffffff" or ".fffffffff" as the fraction
// needs (nothing when it is zero), then "+00:00".
std::string rfc3339(SysTime t);
// Any RFC 3339 date-time with any offset ("Z" included), as an instant.
std::optional<SysTime> parse_rfc3339(std::string_view text);

struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};
// The instant's UTC date and time in the DOS fields (two-second resolution);
// outside 1980..2107 it is 1980-01-01 00:00:00.
DosTime dos_time(SysTime t);

}  // namespace backup::clock
