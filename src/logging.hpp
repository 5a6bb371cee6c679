#pragma once
// Levelled logging facade. Targets name the module that logs ("orvanta::db", ...).
// The receiver is spdlog's default logger; nothing here is needed for behaviour.

#include <cstddef>
#include <string>
#include <string_view>

namespace logging {

void info(std::string_view target, std::string_view message);
void error(std::string_view target, std::string_view message);

// Silences or restores output (tests keep their output readable with this).
void set_enabled(bool enabled);

// The most bytes of a text that quoted() shows unless told otherwise, and the
// limit that shows it whole.
constexpr std::size_t kQuotedMax = 300;
constexpr std::size_t kWhole = std::string_view::npos;

// A text written as a quoted, escaped string for log and error lines, so that no
// text can start a line of its own or steer a terminal: "a\"b", control characters
// (C0, DEL and C1) as \n, \t, \u{1b}, \u{9b} ..., bytes that are not UTF-8 as
// \x{ff}. A text longer than `max_bytes` is cut on a whole character and the
// cut marked by "..." after the closing quote.
std::string quoted(std::string_view text, std::size_t max_bytes = kQuotedMax);

}  // namespace logging
