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

}  // namespace logging
