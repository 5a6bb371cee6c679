#pragma once
// Usage events. Sent by a background thread so that tracking never waits for the
// network; dropped locally when no application key or service address is set.
// An event carries its name, flat properties and the program's version and system
// name only.

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class Analytics {
public:
    Analytics(std::string app_key, std::string host, std::string app_version, std::string os_name,
              std::string os_version);
    ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    bool enabled() const { return enabled_; }
    // The program's version, known once the configuration is built.
    void set_app_version(std::string version);
    // Queues one event; false when it was dropped (disabled, bad name, queue full).
    bool track(const std::string& name, const nlohmann::json& properties);
    // Events sent so far (tests).
    std::size_t sent() const;

    // The properties kept: numbers, booleans and short texts, nothing nested.
    static nlohmann::json clean_properties(const nlohmann::json& properties);

private:
    void run();

    std::string key_, host_, version_, os_name_, os_version_, session_;
    bool enabled_ = false;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<nlohmann::json> queue_;
    bool stop_ = false;
    std::size_t sent_ = 0;
    std::thread worker_;
};

}  // namespace platform
