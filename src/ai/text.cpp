/*
 * Trims, shortens and counts UTF-8 text; the trimmed and shortened results are views into the
 * caller's bytes. The trims decode a character at a time, while prefix_bytes and char_count only
 * tell continuation bytes from the rest. A malformed byte decodes to U+FFFD, which is not white
 * space, so trimming stops there.
 */
#include "ai/text.hpp"

#include <cstdint>

namespace ai::text {

namespace {

bool is_white(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the character starting at `i`; gives its length (1 for a bad byte).
std::uint32_t decode(std::string_view s, size_t i, size_t& len) {
    unsigned char b = s[i];
    int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload bits: E3 80 80 has n = 3, mask 0x0F, and ends as
    // 0x3000.
    std::uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
        unsigned char cb = s[i + k];
        if (!is_cont(cb)) {
            len = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    len = n;
    return c;
}

}  // namespace

std::string_view trim_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t len = 1;
        if (!is_white(decode(s, i, len))) break;
        i += len;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && is_cont(static_cast<unsigned char>(s[start])) && end - start < 4) --start;
        size_t len = 1;
        std::uint32_t c = decode(s, start, len);
        // The character must end exactly at end: for 20 80 the space decodes with length 1, not 2,
        // so nothing is trimmed.
        if (start + len != end || !is_white(c)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string_view prefix_bytes(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    // s[end] is the first byte dropped; while it is a continuation byte, the cut would split a
    // character.
    size_t end = max_bytes;
    while (end > 0 && is_cont(static_cast<unsigned char>(s[end]))) --end;
    return s.substr(0, end);
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (unsigned char b : s) n += !is_cont(b);
    return n;
}

}  // namespace ai::text
