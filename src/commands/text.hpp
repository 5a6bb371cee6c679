#pragma once
// Small text helpers of the command functions: UTF-8 checks and repair,
// Unicode white-space trimming, ASCII case-insensitive search.

#include <cstddef>
#include <string>
#include <string_view>

namespace commands::text {

bool is_valid_utf8(std::string_view s);

// Replaces every maximal invalid subsequence by U+FFFD (one per subpart).
std::string to_valid_utf8(std::string_view s);

// Trims Unicode white space (the White_Space property) from both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view s);

// The first position at or after `from` where `needle` occurs, ASCII letters
// compared without case; npos when absent.
std::size_t find_ascii_nocase(std::string_view hay, std::string_view needle, std::size_t from = 0);

}  // namespace commands::text
