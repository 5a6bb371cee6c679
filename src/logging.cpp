#include "logging.hpp"

#include <spdlog/spdlog.h>

#include <atomic>

namespace logging {
namespace {
std::atomic<bool> g_enabled{true};
}

void info(std::string_view target, std::string_view message) {
    if (g_enabled.load(std::memory_order_relaxed))
        spdlog::info("[{}] {}", target, message);
}

void error(std::string_view target, std::string_view message) {
    if (g_enabled.load(std::memory_order_relaxed))
        spdlog::error("[{}] {}", target, message);
}

void set_enabled(bool enabled) { g_enabled.store(enabled, std::memory_order_relaxed); }

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xf];
                    out += "}";
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace logging
