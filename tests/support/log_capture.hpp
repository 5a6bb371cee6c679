/*
 * Hooks an extra sink into spdlog's default logger, so messages also land in a string buffer that
 * can be read whole or by line.
 */
#pragma once
// Captures what the program logs while it lives (logging is switched on meanwhile
// and off again after).

#include "logging.hpp"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
        spdlog::default_logger()->sinks().push_back(sink_);
        logging::set_enabled(true);
    }
    ~LogCapture() {
        logging::set_enabled(false);
        auto& sinks = spdlog::default_logger()->sinks();
        // Matches by pointer, so other sinks stay. Left in place, the logger would keep this sink
        // alive and write to a destroyed stream.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return text_.str(); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    // Must stay declared before sink_, which refers to this stream from construction on.
    std::ostringstream text_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace testing_support
