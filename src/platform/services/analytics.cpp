/*
 * Turns usage events into JSON objects and posts them in batches to the configured host. track()
 * builds an event and appends it to the queue under the mutex; run(), on the worker thread, moves
 * a batch out, releases the lock and then makes the blocking HTTP call. The same mutex guards the
 * version, the stop flag and the sent count, while the key, host and session id are set before the
 * thread starts and are read without it.
 */
#include "platform/services/analytics.hpp"

#include "logging.hpp"
#include "platform/services/http.hpp"

#include <sodium.h>

#include <cctype>
#include <ctime>

namespace platform {

namespace {
constexpr std::size_t kQueueLimit = 200;
constexpr std::size_t kMaxText = 64;

bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > kMaxText) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

std::string now_utc() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string random_id() {
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}
}  // namespace

Analytics::Analytics(std::string app_key, std::string host, std::string app_version, std::string os_name,
                     std::string os_version)
    : key_(std::move(app_key)), host_(std::move(host)), version_(std::move(app_version)),
      os_name_(std::move(os_name)), os_version_(std::move(os_version)) {
    // sodium_init() returns 1 when the library was already initialised and -1 on failure, so both
    // 0 and 1 pass. With a missing key or host no thread starts, and track() returns false.
    enabled_ = !key_.empty() && !host_.empty() && sodium_init() >= 0;
    if (!enabled_) return;
    while (!host_.empty() && host_.back() == '/') host_.pop_back();
    session_ = random_id();
    // Started last, because run() reads key_ and host_ without the lock.
    worker_ = std::thread([this] { run(); });
}

Analytics::~Analytics() {
    {
        std::lock_guard l(m_);
        stop_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

nlohmann::json Analytics::clean_properties(const nlohmann::json& properties) {
    nlohmann::json out = nlohmann::json::object();
    if (!properties.is_object()) return out;
    for (auto& [k, v] : properties.items()) {
        // One bad property is left out without losing the event: {"count": 3, "list": [1]} becomes
        // {"count": 3}. Text length is counted in bytes, so 64 is kept and 65 is not.
        if (!valid_name(k)) continue;
        if (v.is_number() || v.is_boolean()) out[k] = v;
        else if (v.is_string() && v.get_ref<const std::string&>().size() <= kMaxText) out[k] = v;
    }
    return out;
}

bool Analytics::track(const std::string& name, const nlohmann::json& properties) {
    if (!enabled_ || !valid_name(name)) return false;
    std::lock_guard l(m_);
    // A full queue refuses the new event and keeps the older ones, which bounds memory while the
    // network is down.
    if (queue_.size() >= kQueueLimit) return false;
    queue_.push_back({
        {"timestamp", now_utc()},
        {"sessionId", session_},
        {"eventName", name},
        {"systemProps", {{"osName", os_name_}, {"osVersion", os_version_}, {"appVersion", version_},
                         {"engineName", "WebKitGTK"}, {"sdkVersion", "orvanta"}}},
        {"props", clean_properties(properties)},
    });
    cv_.notify_one();
    return true;
}

void Analytics::set_app_version(std::string version) {
    std::lock_guard l(m_);
    version_ = std::move(version);
}

std::size_t Analytics::sent() const {
    std::lock_guard l(m_);
    return sent_;
}

void Analytics::run() {
    for (;;) {
        nlohmann::json batch = nlohmann::json::array();
        {
            std::unique_lock l(m_);
            cv_.wait(l, [&] { return stop_ || !queue_.empty(); });
            // Stop wins over waiting events: what is still queued at shutdown is discarded, and
            // the destructor waits for a request already under way.
            if (stop_) return;
            // With 60 events waiting, successive passes take 25, 25 and 10.
            while (!queue_.empty() && batch.size() < 25) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        http::Request req;
        req.method = "POST";
        req.url = host_ + "/api/v0/events";
        req.headers = {"Content-Type: application/json", "App-Key: " + key_};
        // The default handler throws on invalid UTF-8, and an exception leaving this thread would
        // end the program; bad bytes are replaced instead.
        req.body = batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        req.timeout_seconds = 15;
        auto r = http::fetch(req);
        std::lock_guard l(m_);
        // Integer division accepts the whole 2xx range: 204 / 100 is 2, 302 / 100 is 3. A batch
        // that fails is logged and not queued again.
        if (r && r->status / 100 == 2) sent_ += batch.size();
        else logging::error("orvanta::analytics", r ? "events refused: status " + std::to_string(r->status) : r.error());
    }
}

}  // namespace platform
