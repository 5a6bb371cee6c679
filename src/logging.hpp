#pragma once
// Levelled logging facade. Targets name the module that logs ("orvanta::db", ...).
// The receiver is spdlog's default logger; nothing here is needed for behaviour.

#include <string>
#include <string_view>

namespace logging {

void info(std::string_view target, std::string_view message);
void error(std::string_view target, std::string_view message);

// Silences or restores output (tests keep their output readable with this).
void set_enabled(bool enabled);

// A text written as a quoted, escaped string for log and error lines:
// "a\"b", control characters as \n, \t, \u{1b} ...
std::string quoted(std::string_view text);

}  // namespace logging
