/*
 * Checks and repairs UTF-8, trims Unicode white space and searches text without regard to ASCII
 * case. One sequence check, sequence_at, drives validation, repair and trimming, so they agree on
 * which bytes form a character. They differ on invalid bytes: validation reports them, repair
 * replaces them and goes on, trimming stops there. No state is kept between calls, and
 * trim_unicode returns a view into its argument, whose bytes must outlive the result.
 */
#include "commands/text.hpp"

#include <cstdint>

namespace commands::text {

namespace {

// Length of the valid sequence at s[i] (0 when invalid), and the number of
// bytes of its maximal valid prefix in `prefix` when invalid.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& prefix) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    prefix = 1;
    if (c < 0x80) return 1;
    std::size_t need;
    // These bounds narrow the second byte alone: E0 and F0 would otherwise admit overlong forms,
    // ED surrogates, and F4 values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size()) return 0;
        unsigned char x = b(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (x < l || x > h) return 0;
        // Bytes E2 82 41 fail at k = 2 with prefix 2, so repair writes one U+FFFD and resumes at
        // 41, keeping that letter.
        prefix = k + 1;
    }
    return need;
}

// Checks nothing itself: `len` must be the nonzero result of sequence_at for the same position,
// since any value outside 1 to 3 reads four bytes.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (len) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool is_white(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0, prefix; i < s.size();) {
        std::size_t n = sequence_at(s, i, prefix);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0, prefix; i < s.size();) {
        std::size_t n = sequence_at(s, i, prefix);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += prefix;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view trim_unicode(std::string_view s) {
    std::size_t begin = 0, end = s.size();
    // Forward: skip leading white characters.
    while (begin < end) {
        std::size_t prefix, n = sequence_at(s, begin, prefix);
        if (n == 0 || !is_white(decode_at(s, begin, n))) break;
        begin += n;
    }
    // Backward: find the start of the last character and test it.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t prefix, n = sequence_at(s, start, prefix);
        // A different length means the tail is not one whole character, so trimming ends. The test
        // also keeps n = 0 away from decode_at, as end - start is at least 1 here.
        if (n != end - start || !is_white(decode_at(s, start, n))) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::size_t find_ascii_nocase(std::string_view hay, std::string_view needle, std::size_t from) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == lower(needle[k])) ++k;
        // An empty needle matches at `from` itself, provided that is not past the end of `hay`.
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

}  // namespace commands::text
