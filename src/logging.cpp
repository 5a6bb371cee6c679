/*
 * Passes log lines to spdlog while one shared atomic flag is on, and renders text for such lines
 * in escaped form. quoted() first cuts the text to its limit, then walks it: sequence() measures
 * the next character, and escape() writes control characters and invalid bytes in hex.
 */
#include "logging.hpp"

#include <spdlog/spdlog.h>

#include <atomic>

namespace logging {
namespace {
std::atomic<bool> g_enabled{true};
}

void info(std::string_view target, std::string_view message) {
    // Relaxed order suffices because the flag guards no other data.
    if (g_enabled.load(std::memory_order_relaxed))
        spdlog::info("[{}] {}", target, message);
}

void error(std::string_view target, std::string_view message) {
    if (g_enabled.load(std::memory_order_relaxed))
        spdlog::error("[{}] {}", target, message);
}

void set_enabled(bool enabled) { g_enabled.store(enabled, std::memory_order_relaxed); }

namespace {

// The value must stay below 0x100, since its high half indexes hex; 0x1b gives "1b", 0x07 just
// "7".
void escape(std::string& out, const char* prefix, unsigned value) {
    static constexpr char hex[] = "0123456789abcdef";
    out += prefix;
    if (value >= 0x10) out += hex[value >> 4];
    out += hex[value & 0xf];
    out += '}';
}

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t sequence(std::string_view s) {
    // Reads s[0] unchecked, so callers must pass non-empty text.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    std::size_t n = 0;
    unsigned min = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000;
    else return 0;
    if (s.size() < n) return 0;
    // Strips the length bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    unsigned cp = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80, and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string quoted(std::string_view text, std::size_t max_bytes) {
    bool cut = false;
    if (text.size() > max_bytes) {
        // text[end] is in range because the text is longer than the limit.
        std::size_t end = max_bytes;
        // Back to the start of the character the limit falls in.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
        cut = true;
    }
    std::string out = "\"";
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = sequence(text.substr(i));
        if (n == 0) {
            // Skipping just one byte lets a valid character right after it still be recognised.
            escape(out, "\\x{", c);
            ++i;
            continue;
        }
        if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // After C2 the second byte equals the code point: C2 9B is U+009B.
            escape(out, "\\u{", static_cast<unsigned char>(text[i + 1]));  // a C1 control
        } else if (n > 1) {
            out.append(text.substr(i, n));
        } else {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\0': out += "\\0"; break;
                default:
                    if (c < 0x20 || c == 0x7f) escape(out, "\\u{", c);
                    else out += static_cast<char>(c);
            }
        }
        i += n;
    }
    out += '"';
    if (cut) out += "...";
    return out;
}

}  // namespace logging
