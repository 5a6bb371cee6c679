#pragma once
// UTF-8 helpers for the chat answers: Unicode white-space trimming and
// shortening on a character boundary.

#include <string>
#include <string_view>

namespace ai::text {

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// At most `max_bytes` bytes of `s`, cut back to end on a whole character.
std::string_view prefix_bytes(std::string_view s, size_t max_bytes);

// Number of characters (code points).
size_t char_count(std::string_view s);

}  // namespace ai::text
