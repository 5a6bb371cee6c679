/*
 * Stands in for the desktop port so that tests can run commands without a real one and then
 * inspect what was asked of it. Calls from the program append to lists or change maps, and tests
 * read these back as copies or prepare answers and errors through the setters. One mutex guards
 * the state that changes after construction, since events may arrive from other threads. Emitting
 * also signals a condition variable, which lets a test wait for asynchronous work instead of
 * sleeping.
 */
#pragma once
// An in-memory stand-in for the desktop: records emitted events, notifications,
// opened targets and reveals; keeps store files and secrets in maps.

#include "ports.hpp"

#include <condition_variable>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace testing_support {

class FakePlatform : public ports::Platform {
public:
    struct Event {
        std::string name;
        ports::Json payload;
    };

    // Both folders are optional. One left empty makes its getter answer with an error, which is
    // how a test plays a desktop that lacks that folder. They are fixed from here on, so the
    // getters read them without the lock.
    explicit FakePlatform(std::filesystem::path data_dir = {}, std::filesystem::path resource_dir = {})
        : data_dir_(std::move(data_dir)), resource_dir_(std::move(resource_dir)) {}

    void emit(std::string_view event, const ports::Json& payload) override {
        std::lock_guard l(m_);
        events_.push_back({std::string(event), payload});
        // Wakes the waiters in wait_for_event, which recount after each emit; without this they
        // would notice the event only at their timeout.
        cv_.notify_all();
    }
    ports::PortResult<std::filesystem::path> app_data_dir() override {
        if (data_dir_.empty()) return std::unexpected("no application-data folder");
        return data_dir_;
    }
    ports::PortResult<std::filesystem::path> resource_dir() override {
        if (resource_dir_.empty()) return std::unexpected("no resource folder");
        return resource_dir_;
    }
    ports::PortResult<void> open(const std::string& target) override {
        std::lock_guard l(m_);
        // Recorded before the error check, so opened() also lists targets whose opening was made
        // to fail.
        opened_.push_back(target);
        if (open_error_) return std::unexpected(*open_error_);
        return {};
    }
    ports::PortResult<void> reveal(const std::filesystem::path& path) override {
        std::lock_guard l(m_);
        revealed_.push_back(path);
        return {};
    }
    std::optional<std::filesystem::path> pick_folder(const std::string& title) override {
        std::lock_guard l(m_);
        picker_titles_.push_back(title);
        // Empty until set_picked is called, the answer of a picker closed without a choice.
        return picked_;
    }
    ports::PortResult<void> notify(const std::string& title, const std::string& body) override {
        std::lock_guard l(m_);
        notifications_.push_back({title, body});
        return {};
    }
    ports::PortResult<ports::Json> store_load(const std::string& file) override {
        std::lock_guard l(m_);
        if (store_error_) return std::unexpected(*store_error_);
        auto it = stores_.find(file);
        // An unknown file loads as an empty object, not as an error, like a store that has not
        // been written yet.
        return it == stores_.end() ? ports::Json::object() : it->second;
    }
    ports::PortResult<void> store_save(const std::string& file, const ports::Json& object) override {
        std::lock_guard l(m_);
        // A failing save returns before the map is touched, so the earlier content stays as it
        // was.
        if (store_error_) return std::unexpected(*store_error_);
        stores_[file] = object;
        return {};
    }
    ports::PortResult<std::optional<std::string>> secret_get(const std::string& account) override {
        std::lock_guard l(m_);
        if (secret_error_) return std::unexpected(*secret_error_);
        auto it = secrets_.find(account);
        // A missing secret is a success holding no value, which callers can tell apart from a
        // failing secret store.
        if (it == secrets_.end()) return std::optional<std::string>{};
        return std::optional<std::string>{it->second};
    }
    ports::PortResult<void> secret_set(const std::string& account, const std::string& secret) override {
        std::lock_guard l(m_);
        if (secret_error_) return std::unexpected(*secret_error_);
        secrets_[account] = secret;
        return {};
    }
    ports::PortResult<void> secret_delete(const std::string& account) override {
        std::lock_guard l(m_);
        // Erasing an unknown account does nothing and still succeeds. The error from
        // set_secret_error applies to get and set, not here.
        secrets_.erase(account);
        return {};
    }

    ports::ImageCheck check_image(std::string_view bytes, std::string_view mime) override {
        std::lock_guard l(m_);
        // Keeps the size and not the bytes, so a test can check what was passed on without holding
        // the images.
        checked_images_.push_back({std::string(mime), bytes.size()});
        return image_check_;
    }

    // Inspection and set-up, all thread-safe.
    std::vector<Event> events() {
        std::lock_guard l(m_);
        return events_;
    }
    std::vector<Event> events_named(const std::string& name) {
        std::lock_guard l(m_);
        std::vector<Event> out;
        for (auto& e : events_)
            if (e.name == name) out.push_back(e);
        return out;
    }
    // Waits until an event of that name has arrived `count` times (or the timeout passes).
    bool wait_for_event(const std::string& name, size_t count = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock l(m_);
        // The count covers every event since construction, as the list is not cleared. Events that
        // arrived before the call therefore count and may end the wait at once, and waiting for a
        // second event of the same name takes a count of 2, not another call with 1. On timeout
        // the condition is tested one last time and its result returned.
        return cv_.wait_for(l, timeout, [&] {
            size_t n = 0;
            for (auto& e : events_) n += e.name == name;
            return n >= count;
        });
    }
    std::vector<std::pair<std::string, std::string>> notifications() {
        std::lock_guard l(m_);
        return notifications_;
    }
    std::vector<std::string> opened() {
        std::lock_guard l(m_);
        return opened_;
    }
    std::vector<std::filesystem::path> revealed() {
        std::lock_guard l(m_);
        return revealed_;
    }
    std::vector<std::string> picker_titles() {
        std::lock_guard l(m_);
        return picker_titles_;
    }
    std::map<std::string, ports::Json> stores() {
        std::lock_guard l(m_);
        return stores_;
    }
    std::map<std::string, std::string> secrets() {
        std::lock_guard l(m_);
        return secrets_;
    }
    // Prepares a store as if it had been saved earlier. It works even while a store error is set,
    // so the order of the two setters does not matter.
    void set_store(const std::string& file, ports::Json object) {
        std::lock_guard l(m_);
        stores_[file] = std::move(object);
    }
    void set_picked(std::optional<std::filesystem::path> p) {
        std::lock_guard l(m_);
        picked_ = std::move(p);
    }
    // The error stays in force for later calls until a nullopt clears it, as with the store and
    // secret errors below.
    void set_open_error(std::optional<std::string> e) {
        std::lock_guard l(m_);
        open_error_ = std::move(e);
    }
    // One error serves both loading and saving; to fail just the save, set it after the load has
    // run.
    void set_store_error(std::optional<std::string> e) {
        std::lock_guard l(m_);
        store_error_ = std::move(e);
    }
    // What check_image answers from now on (every image decodes by default).
    void set_image_check(ports::ImageCheck c) {
        std::lock_guard l(m_);
        image_check_ = c;
    }
    // The type and size of every image given to check_image.
    std::vector<std::pair<std::string, std::size_t>> checked_images() {
        std::lock_guard l(m_);
        return checked_images_;
    }
    void set_secret_error(std::optional<std::string> e) {
        std::lock_guard l(m_);
        secret_error_ = std::move(e);
    }

private:
    // Not recursive: a method that holds it must not call another method that locks, or it would
    // block itself. New members that change after construction need it too.
    std::mutex m_;
    std::condition_variable cv_;
    std::filesystem::path data_dir_, resource_dir_;
    std::vector<Event> events_;
    std::vector<std::pair<std::string, std::string>> notifications_;
    std::vector<std::string> opened_;
    std::vector<std::filesystem::path> revealed_;
    std::vector<std::string> picker_titles_;
    // Keyed by the file name exactly as the caller gave it, with the whole object replaced on each
    // save rather than merged.
    std::map<std::string, ports::Json> stores_;
    std::map<std::string, std::string> secrets_;
    std::optional<std::filesystem::path> picked_;
    std::optional<std::string> open_error_, store_error_, secret_error_;
    ports::ImageCheck image_check_;
    std::vector<std::pair<std::string, std::size_t>> checked_images_;
};

}  // namespace testing_support
